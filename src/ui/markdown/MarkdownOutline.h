// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace ui {

// How answers are read: CommonMark with tables, strike-through, task lists and bare
// addresses; raw HTML stays text, so an answer adds no markup of its own to what is drawn.
extern const unsigned markdownParserFlags;

// The top-level blocks of a Markdown text as md4c reads it, placed by the lines their text
// falls on: what cuts an answer into rows where its Markdown ends a block. A block that shows
// no text of its own (a thematic break, an empty code block) is not listed; its lines lie
// between the listed ones.
class MarkdownOutline {
public:
    struct Block {
        enum Kind { Other, Paragraph, FencedCode, Table, List };
        Kind kind = Other;
        int firstLine = 0;    // the line of the block's first text
        int lastLine = 0;     // the line of its last text
        int headLine = -1;    // a table's header row, when it has text
        QList<int> itemLines; // a list's items, each by the line of its first text
        bool tight = false;   // a list without empty lines between its items
        // The first line of the fenced code the block's text ends in, at any depth; -1 for
        // none. The fence closes after the block's last text.
        int endingCodeLine = -1;
    };

    explicit MarkdownOutline(QStringView text);

    const QList<Block>& blocks() const { return blocks_; }
    int lineCount() const { return int(lineStarts_.size()); }
    // Where line `line` starts in the text; lineCount() gives the text's end.
    qsizetype lineStart(int line) const {
        return line < lineCount() ? lineStarts_.at(line) : text_.size();
    }
    // Line `line` without its line break.
    QStringView line(int line) const;
    // Whether line `line` has its line break, so what follows cannot change how it reads.
    bool isComplete(int line) const { return line + 1 < lineCount(); }
    // The line that holds position `at`.
    int lineOf(qsizetype at) const;

private:
    QStringView text_;
    QList<qsizetype> lineStarts_;
    QList<Block> blocks_;
};

} // namespace ui
