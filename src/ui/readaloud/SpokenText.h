// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/markdown/CodeFence.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace ui {

// What read-aloud says of an answer's Markdown, cut into the pieces it says one after the
// other while the answer streams: a sentence is complete at its closing mark followed by a
// space, at the end of its line, or at the end of the answer. A fenced code block is one
// piece, announced rather than spelled. One reader follows one answer: it remembers how far it
// has looked, so a piece costs the same however long the unfinished rest is.
class SpokenText {
public:
    struct Piece {
        enum class Kind { Words, Code };
        Kind kind = Kind::Words;
        QString words; // what is said; empty for code
        friend bool operator==(const Piece&, const Piece&) = default;
    };

    // The complete pieces of `markdown` after those taken before; `markdown` is the text of the
    // earlier call with more after it. With `ended`, the rest of the text is complete. A piece
    // that would say nothing is left out.
    QList<Piece> take(QStringView markdown, bool ended);
    // Where the pieces taken so far end.
    qsizetype taken() const { return from_; }

    // What a person hears of one piece of Markdown: the text without markup characters,
    // list marks or table rules, each web address as its host.
    static QString words(const QString& markdown);

private:
    qsizetype lineEnd(QStringView markdown);

    // Where the next piece begins, and the line it is in.
    qsizetype from_ = 0;
    qsizetype lineStart_ = 0;
    // [from_, scanned_) ends no sentence; [lineStart_ or the fence's line, searched_) holds no
    // line break.
    qsizetype scanned_ = 0;
    qsizetype searched_ = 0;
    // The code block whose closing line is awaited, and where its next line begins.
    CodeFence fence_;
    qsizetype fenceLine_ = 0;
};

} // namespace ui
