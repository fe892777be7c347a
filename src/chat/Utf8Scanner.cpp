// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/Utf8Scanner.h"

#include <cstring>

#include <simdjson.h>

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

// Where the last character of `data[from, size)` starts when it is cut short by the end;
// `size` when the bytes end on a character boundary (or when that is not clear, in which
// case the full check decides).
qsizetype cutCharacterStart(const uchar* data, qsizetype from, qsizetype size) {
    for (qsizetype at = size - 1; at >= from && at >= size - 3; --at) {
        const uchar b = data[at];
        if (b >= 0x80 && b < 0xC0)
            continue;
        const qsizetype length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return at + length > size ? at : size;
    }
    return size;
}

} // namespace

void Utf8Scanner::scanPiece(QByteArrayView bytes) {
    const auto* data = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype size = bytes.size();
    // Close a character left open by the previous piece, then check everything up to an open
    // character at the end at SIMD speed; walk byte by byte only over the ends, or over the
    // whole piece when it is not valid.
    qsizetype i = needed_ > 0 ? walk(data, 0, size, true) : 0;
    constexpr qsizetype worthACall = 32;
    if (size - i >= worthACall) {
        const qsizetype end = cutCharacterStart(data, i, size);
        if (simdjson::validate_utf8(bytes.data() + i, size_t(end - i)))
            i = end;
    }
    walk(data, i, size, false);
}

qsizetype Utf8Scanner::walk(const uchar* data, qsizetype i, qsizetype size, bool untilClosed) {
    while (i < size) {
        if (needed_ == 0) {
            if (untilClosed)
                break;
            i = skipAscii(data, i, size);
            if (i == size)
                break;
            const Lead lead = leadOf(data[i++]);
            if (lead.continuation < 0) {
                invalid_ = true;
                continue;
            }
            needed_ = lead.continuation;
            open_ = 1;
            low_ = lead.low;
            high_ = lead.high;
        } else if (data[i] >= low_ && data[i] <= high_) {
            ++i;
            --needed_;
            open_ = needed_ > 0 ? open_ + 1 : 0;
            low_ = 0x80;
            high_ = 0xBF;
        } else {
            // The character is cut short; this byte starts afresh.
            invalid_ = true;
            needed_ = 0;
            open_ = 0;
        }
    }
    return i;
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
