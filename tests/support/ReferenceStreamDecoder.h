// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/Utf8Scanner.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

namespace testsupport {

// The answer-stream line rules written the plain way, to check the real decoder against:
// every piece decodes the whole buffer again and splits it again. Records like
// StreamRecorder ("line:", "text:", "log:").
class ReferenceStreamDecoder {
public:
    void feed(const QByteArray& piece) {
        if (piece.isEmpty())
            return;
        buffer_ += piece;
        // The bytes of a character cut at the end wait; everything before them is decoded.
        const qsizetype open = openCharacterBytes(buffer_);
        const QString text = chat::decodeUtf8Lossy(buffer_.first(buffer_.size() - open));
        if (text.contains(u'\n')) {
            events << "log:" + text;
            const QStringList parts = text.split(u'\n');
            for (qsizetype i = 0; i < parts.size() - 1; ++i) {
                const QString line = parts[i].trimmed();
                if (line.startsWith("data:"))
                    events << "line:" + line;
            }
            buffer_ = parts.last().toUtf8() + buffer_.last(open);
        } else if (open == 0 && !text.contains("data:") &&
                   (plainText_ || !startsLikeDataLine(text))) {
            events << "text:" + text;
            buffer_.clear();
            plainText_ = true;
        }
    }

    void reset() {
        buffer_.clear();
        plainText_ = false;
    }

    const QByteArray& buffered() const { return buffer_; }

    QStringList events;

private:
    // Blanks, then a beginning of "data:" (possibly empty).
    static bool startsLikeDataLine(const QString& text) {
        qsizetype blanks = 0;
        while (blanks < text.size() && QStringLiteral(" \t\r\v\f").contains(text[blanks]))
            ++blanks;
        const QString rest = text.mid(blanks);
        return rest.size() < 5 && QStringLiteral("data:").startsWith(rest);
    }

    // How many of the last bytes are the start of some valid UTF-8 character, but not all
    // of it.
    static qsizetype openCharacterBytes(const QByteArray& bytes) {
        static const QSet<QByteArray> prefixes = [] {
            QSet<QByteArray> all;
            for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
                if (c >= 0xD800 && c <= 0xDFFF)
                    continue;
                const QByteArray encoded = QString::fromUcs4(&c, 1).toUtf8();
                for (qsizetype n = 1; n < encoded.size(); ++n)
                    all.insert(encoded.first(n));
            }
            return all;
        }();
        for (qsizetype n = 1; n <= 3 && n <= bytes.size(); ++n)
            if (prefixes.contains(bytes.last(n)))
                return n;
        return 0;
    }

    QByteArray buffer_;
    bool plainText_ = false;
};

} // namespace testsupport
