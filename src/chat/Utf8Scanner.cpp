#include "chat/Utf8Scanner.h"

#include <cstring>

namespace chat {

namespace {

// What a first byte promises: how many continuation bytes follow, and the range allowed for
// the first of them (later ones are always 80..BF). `continuation` is -1 for a byte that
// cannot start a character.
struct Lead {
    int continuation;
    uchar low;
    uchar high;
};

Lead leadOf(uchar b) {
    if (b >= 0xC2 && b <= 0xDF)
        return {1, 0x80, 0xBF};
    if (b == 0xE0)
        return {2, 0xA0, 0xBF};
    if (b == 0xED)
        return {2, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF)
        return {2, 0x80, 0xBF};
    if (b == 0xF0)
        return {3, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3)
        return {3, 0x80, 0xBF};
    if (b == 0xF4)
        return {3, 0x80, 0x8F};
    return {-1, 0, 0};
}

// Index of the first byte at or after `i` that is not ASCII.
qsizetype skipAscii(const uchar* data, qsizetype i, qsizetype size) {
    constexpr quint64 highBits = 0x8080808080808080ULL;
    while (i + 8 <= size) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        if (word & highBits)
            break;
        i += 8;
    }
    while (i < size && data[i] < 0x80)
        ++i;
    return i;
}

} // namespace

void Utf8Scanner::scan(QByteArrayView bytes) {
    const auto* data = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        if (needed_ == 0) {
            i = skipAscii(data, i, size);
            if (i == size)
                break;
            const Lead lead = leadOf(data[i++]);
            if (lead.continuation < 0) {
                invalid_ = true;
                continue;
            }
            needed_ = lead.continuation;
            low_ = lead.low;
            high_ = lead.high;
        } else if (data[i] >= low_ && data[i] <= high_) {
            ++i;
            --needed_;
            low_ = 0x80;
            high_ = 0xBF;
        } else {
            // The character is cut short; this byte starts afresh.
            invalid_ = true;
            needed_ = 0;
        }
    }
}

QString decodeUtf8Lossy(QByteArrayView bytes) {
    const auto* data = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype size = bytes.size();
    QString out;
    out.reserve(size);
    qsizetype runStart = 0;
    qsizetype i = skipAscii(data, 0, size);
    while (i < size) {
        const Lead lead = leadOf(data[i]);
        qsizetype end = i + 1;
        int needed = lead.continuation;
        uchar low = lead.low;
        uchar high = lead.high;
        while (needed > 0 && end < size && data[end] >= low && data[end] <= high) {
            ++end;
            --needed;
            low = 0x80;
            high = 0xBF;
        }
        if (needed != 0) {
            out += QString::fromUtf8(bytes.sliced(runStart, i - runStart));
            out += QChar::ReplacementCharacter;
            runStart = end;
        }
        i = skipAscii(data, end, size);
    }
    out += QString::fromUtf8(bytes.sliced(runStart));
    return out;
}

} // namespace chat
