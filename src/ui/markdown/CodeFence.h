// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

namespace ui {

// Fenced code, line by line, as a Markdown reader opens and closes it: enough to follow a
// fence between the blocks md4c reports, to continue code that is too long for a row, and to
// leave code out of what is read aloud. A fence may be indented by any amount, so one in a
// list item counts too.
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

private:
    QChar mark_;
    qsizetype length_ = 0;
    QString openingLine_;
};

} // namespace ui
