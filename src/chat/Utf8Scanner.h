// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

#include <algorithm>

namespace chat {

// Checks UTF-8 as it arrives, piece by piece, without looking at a byte twice: whether the
// bytes so far end inside a character that later bytes may still complete, and whether any
// byte so far was not valid UTF-8.
class Utf8Scanner {
public:
    // Classifies `bytes`, which continue the bytes scanned since the last reset().
    void scan(QByteArrayView bytes) {
        // Tiny pieces of plain ASCII are common when an answer trickles in byte by byte.
        if (needed_ == 0 && bytes.size() <= 4 &&
            std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
            return;
        scanPiece(bytes);
    }
    void reset() { *this = Utf8Scanner(); }

    bool endsInsideCharacter() const { return needed_ > 0; }
    // How many bytes of that last character arrived so far (0 when the bytes end between
    // characters).
    int openBytes() const { return open_; }
    bool sawInvalid() const { return invalid_; }

private:
    void scanPiece(QByteArrayView bytes);
    // Classifies data[i, size) byte by byte, or only up to the end of an open character;
    // returns where it stopped.
    qsizetype walk(const uchar* data, qsizetype i, qsizetype size, bool untilClosed);

    int needed_ = 0;
    int open_ = 0;
    uchar low_ = 0x80;
    uchar high_ = 0xBF;
    bool invalid_ = false;
};

// Decodes `bytes`, replacing each maximal ill-formed subpart with one U+FFFD (the Unicode
// recommended practice), so that cutting the bytes anywhere except inside a character that
// may still complete gives the same text piece by piece as in one go.
QString decodeUtf8Lossy(QByteArrayView bytes);

} // namespace chat
