// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FormEncoding.h"

#include <algorithm>

namespace platform {

namespace {

QByteArray encodeComponent(const QString& text) {
    // Qt already leaves letters, digits and "-._~" alone. "&", "=" and "+" stay escaped, so a
    // value cannot break its pair: "a&b" becomes "a%26b".
    return text.toUtf8().toPercentEncoding(QByteArrayLiteral("/?"));
}

} // namespace

QByteArray formEncode(FormFields fields) {
    // Stable, so pairs with the same key keep the order they came in.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QByteArray body;
    for (const auto& [key, value] : std::as_const(fields)) {
        if (!body.isEmpty())
            body += '&';
        body += encodeComponent(key) + '=' + encodeComponent(value);
    }
    return body;
}

} // namespace platform
