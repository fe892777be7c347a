// SPDX-License-Identifier: GPL-3.0-or-later
// The decimal integer reader (chat_id, message ids and durations sent as text) against any
// text, read once as UTF-8 and once as Latin-1. Checks:
//  - it agrees with a plain reference (an optional sign, then only the digits 0-9, counted in
//    128 bits) on what it accepts and on the value, overflow by one included;
//  - durationValue is the reference on the trimmed text, 0 where that fails;
//  - an accepted value printed again reads back as the same value.

#include "FuzzCheck.h"
#include "chat/DecimalInteger.h"

#include <QString>

#include <limits>
#include <optional>

using fuzzcheck::require;

namespace {

std::optional<qint64> reference(QStringView text) {
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    if (at == text.size())
        return std::nullopt;
    // Beyond 2^63 + 1 the exact value no longer matters: it is out of range either way.
    constexpr __int128 cap = __int128(1) << 64;
    __int128 value = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > cap)
            value = cap;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint64>::min() || value > std::numeric_limits<qint64>::max())
        return std::nullopt;
    return qint64(value);
}

void check(const QString& text) {
    const std::optional<qint64> read = chat::parseDecimalInteger(text);
    require(read == reference(text), "same verdict and value as the reference");
    require(chat::durationValue(text) == reference(text.trimmed()).value_or(0),
            "duration: the reference on the trimmed text, else 0");
    if (read)
        require(chat::parseDecimalInteger(QString::number(*read)) == read,
                "a value printed again reads back the same");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    check(QString::fromUtf8(bytes));
    check(QString::fromLatin1(bytes));
    return 0;
}
