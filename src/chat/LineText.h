// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <algorithm>

// Small helpers for the hot path of an answer stream: lines are a few dozen characters, so
// inline loops beat the library calls that QStringView makes for each.
namespace chat {

// As QStringView::trimmed(): white space and line breaks removed from both ends.
inline QStringView trimmedLine(QStringView text) {
    const QChar* begin = text.begin();
    const QChar* end = text.end();
    while (begin < end && begin->isSpace())
        ++begin;
    while (end > begin && (end - 1)->isSpace())
        --end;
    return QStringView(begin, end);
}

inline bool beginsWith(QStringView text, QStringView prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

} // namespace chat
