// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/Utf8Scanner.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace chat {

// Cuts the body of an answer, arriving in pieces of any size, into lines and hands on the
// "data:" lines in order; a body that is no event stream at all is handed on as plain text.
// Between pieces it keeps the unfinished last line. The work per piece is proportional to
// the piece (plus the lines it completes), however long a line grows.
//
// Used on one thread only, the main thread, where the transport delivers the pieces. The sink
// is called while a piece is being cut: it must only hand the text on (to the main queue) and
// never call back into the decoder.
class StreamDecoder {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        // A trimmed line that begins with "data:".
        virtual void dataLine(const QString& line) = 0;
        // A piece of a body that has shown no line break and no "data:".
        virtual void fallbackText(const QString& text) = 0;
        // The unfinished line outgrew the limit: it was dropped, and the rest of this body
        // will be too. Called once per body.
        virtual void lineTooLong() = 0;
    };

    // The longest unfinished line kept: a server that never ends a line must not take the
    // watch's memory.
    static constexpr std::size_t defaultLineLimit = std::size_t(16) << 20;

    explicit StreamDecoder(std::size_t lineLimit = defaultLineLimit) : lineLimit_(lineLimit) {}

    void feed(QByteArrayView piece, Sink& sink);
    // Forgets the unfinished line, so that it cannot prefix the next response, and gives its
    // memory back.
    void reset();
    // The bytes kept for the next piece.
    QByteArray buffered() const;

private:
    void handOnLines(std::size_t lastLineFeed, Sink& sink);
    void handOnPlainText(Sink& sink);
    bool bufferContainsData();
    bool mayBecomeDataLine();
    QString decoded(std::string_view bytes) const;
    void clearState();

    // std::string grows geometrically on append (QByteArray in Qt 6.4 does not), which keeps a
    // long line in small pieces linear.
    std::string buffer_;
    Utf8Scanner utf8_;
    bool containsData_ = false;
    std::size_t dataSearchedUpTo_ = 0;
    std::size_t leadingBlanks_ = 0;
    bool plainText_ = false;
    const std::size_t lineLimit_;
    bool overflowed_ = false;
};

} // namespace chat
