// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

namespace ui {

// Fenced code, line by line, as a Markdown reader opens and closes it: enough to keep a code
// block within one row of the conversation, to continue one that is too long for a row, and
// to tell a fence that has not closed yet. A fence may be indented by any amount, so one in
// a list item counts too.
class CodeFence {
public:
    CodeFence() = default;

    // The fence that `line` opens, or an empty one.
    static CodeFence openedBy(QStringView line);
    static bool isBlank(QStringView line);

    bool isOpen() const { return length_ > 0; }
    bool isClosedBy(QStringView line) const;
    // The line that opened the fence, which a row continuing it puts before its own text.
    const QString& openingLine() const { return openingLine_; }

    struct Scan;
    // The fence still open at the end of `text`, which starts inside `open`.
    static Scan scan(QStringView text, const CodeFence& open);

private:
    QChar mark_;
    qsizetype length_ = 0;
    QString openingLine_;
};

struct CodeFence::Scan {
    CodeFence open;
    // Where the line that opened it begins; -1 when it opened before the text.
    qsizetype openedAt = -1;
};

} // namespace ui
