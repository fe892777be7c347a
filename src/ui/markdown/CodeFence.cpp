// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/markdown/CodeFence.h"

namespace ui {

namespace {

// Recognises the lines that open and close fenced code, one line at a time. openedBy() records the
// mark, the length of its run and the line itself, and isClosedBy() tests later lines against the
// first two.
bool isSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}

QStringView withoutIndent(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && (line.at(i) == u' ' || line.at(i) == u'\t'))
        ++i;
    return line.sliced(i);
}

qsizetype runOf(QStringView text, QChar mark) {
    qsizetype n = 0;
    while (n < text.size() && text.at(n) == mark)
        ++n;
    return n;
}

} // namespace

CodeFence CodeFence::openedBy(QStringView line) {
    const QStringView rest = withoutIndent(line);
    if (rest.isEmpty() || (rest.front() != u'`' && rest.front() != u'~'))
        return {};
    const QChar mark = rest.front();
    const qsizetype length = runOf(rest, mark);
    // A backtick fence's info string holds no backtick, or it would be inline code.
    if (length < 3 || (mark == u'`' && rest.sliced(length).contains(u'`')))
        return {};
    CodeFence fence;
    fence.mark_ = mark;
    fence.length_ = length;
    // Text split at '\n' may leave a '\r' here, which is dropped so the line can be put before
    // other text.
    fence.openingLine_ = line.toString();
    if (fence.openingLine_.endsWith(u'\r'))
        fence.openingLine_.chop(1);
    return fence;
}

bool CodeFence::isBlank(QStringView line) {
    return std::all_of(line.begin(), line.end(), isSpace);
}

bool CodeFence::isClosedBy(QStringView line) const {
    const QStringView rest = withoutIndent(line);
    const qsizetype length = runOf(rest, mark_);
    // Four marks are closed by four or five, not by three. Without isOpen(), an empty fence, whose
    // length_ is 0, would be closed by a blank line.
    return isOpen() && length >= length_ && isBlank(rest.sliced(length));
}

} // namespace ui
