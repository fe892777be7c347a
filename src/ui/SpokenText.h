// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace ui {

// What read-aloud says of an answer's Markdown, cut into the pieces it says one after the
// other while the answer streams: a sentence is complete at its closing mark followed by a
// space, at the end of its line, or at the end of the answer. A fenced code block is one
// piece, announced rather than spelled.
class SpokenText {
public:
    struct Piece {
        enum class Kind { Words, Code };
        Kind kind = Kind::Words;
        QString words; // what is said; empty for code
        friend bool operator==(const Piece&, const Piece&) = default;
    };

    // The complete pieces of `markdown` from `from` on, which must be where an earlier call
    // stopped (or 0); `from` moves past them. With `ended`, the rest of the text is complete.
    // A piece that would say nothing is left out.
    static QList<Piece> take(QStringView markdown, qsizetype& from, bool ended);

    // What a person hears of one piece of Markdown: the text without markup characters,
    // list marks or table rules, each web address as its host.
    static QString words(const QString& markdown);
};

} // namespace ui
