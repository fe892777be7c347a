#pragma once

#include <QByteArrayView>
#include <QString>

namespace chat {

// Checks UTF-8 as it arrives, piece by piece, without looking at a byte twice: whether the
// bytes so far end inside a character that later bytes may still complete, and whether any
// byte so far was not valid UTF-8.
class Utf8Scanner {
public:
    // Classifies `bytes`, which continue the bytes scanned since the last reset().
    void scan(QByteArrayView bytes);
    void reset() { *this = Utf8Scanner(); }

    bool endsInsideCharacter() const { return needed_ > 0; }
    bool sawInvalid() const { return invalid_; }

private:
    int needed_ = 0;
    uchar low_ = 0x80;
    uchar high_ = 0xBF;
    bool invalid_ = false;
};

// Decodes `bytes`, replacing each maximal ill-formed subpart with one U+FFFD (the Unicode
// recommended practice), so that cutting the bytes anywhere except inside a character that
// may still complete gives the same text piece by piece as in one go.
QString decodeUtf8Lossy(QByteArrayView bytes);

} // namespace chat
