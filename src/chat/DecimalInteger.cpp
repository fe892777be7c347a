// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/DecimalInteger.h"

#include <limits>

namespace chat {

// Turns decimal text into a signed 64-bit number and gives nothing, not a wrapped value, when it
// does not fit. durationValue() trims first and turns that nothing into 0.
std::optional<qint64> parseDecimalInteger(QStringView text) {
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulate towards the negative side, which holds one more value than the positive.
    qint64 value = 0;
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tests before multiplying, as signed overflow is undefined. For digit 8 the bound is
        // -922337203685477580, for digit 9 it is -922337203685477579.
        if (value < (minimum + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // 9223372036854775808 without a minus ends here, because its negation does not fit.
    if (value == minimum)
        return std::nullopt;
    return -value;
}

qint64 durationValue(QStringView text) {
    return parseDecimalInteger(text.trimmed()).value_or(0);
}

} // namespace chat
