// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/AnswerLog.h"

#include "platform/Diagnostics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <optional>

namespace account {

namespace {

// Builds the diagnostic line for an answer body by scanning the decoded text once, without
// reprinting parsed JSON, so what lies outside the hidden values is kept character for character,
// even when the JSON is cut off. The scan in redactSecrets jumps from string to string with
// stringEnd, takes a string followed by a colon as a key, and uses valueEnd to find how much to
// replace. Positions are indexes into the text and may equal its size, which means the text ended
// there.
bool isSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

qsizetype skipSpace(const QString& text, qsizetype at) {
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

// Just past the closing quote of the string opened at `open`, or the end of the text.
qsizetype stringEnd(const QString& text, qsizetype open) {
    for (qsizetype at = open + 1; at < text.size(); ++at) {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string. At the end of the text this can step past the size, hence the fixed return
        // below.
        if (text[at] == u'\\')
            ++at;
        else if (text[at] == u'"')
            return at + 1;
    }
    return text.size();
}

// The text a JSON string literal stands for; nothing when it is malformed.
std::optional<QString> unescaped(QStringView literal) {
    // The brackets make the literal a whole document, and the parser then does the unescaping. An
    // unterminated string, a number, null or an empty slice (an array of size 0) all give nothing.
    const QByteArray wrapped = QByteArray("[") + literal.toUtf8() + QByteArray("]");
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1 ||
        !document.array().at(0).isString())
        return std::nullopt;
    return document.array().at(0).toString();
}

// Just past the JSON value that starts at `start`, or the end of the text.
qsizetype valueEnd(const QString& text, qsizetype start) {
    if (start >= text.size())
        return start;
    const QChar first = text[start];
    if (first == u'"')
        return stringEnd(text, start);
    if (first == u'{' || first == u'[') {
        int depth = 0;
        for (qsizetype at = start; at < text.size();) {
            const QChar c = text[at];
            if (c == u'"') {
                at = stringEnd(text, at);
                continue;
            }
            if (c == u'{' || c == u'[')
                ++depth;
            else if ((c == u'}' || c == u']') && --depth == 0)
                return at + 1;
            ++at;
        }
        return text.size();
    }
    qsizetype at = start; // a number or a literal
    while (at < text.size() && !isSpace(text[at]) && text[at] != u',' && text[at] != u'}' &&
           text[at] != u']')
        ++at;
    return at;
}

} // namespace

QString redactSecrets(const QString& text) {
    qsizetype at = skipSpace(text, 0);
    if (at >= text.size() || text[at] != u'{')
        return text;
    QString out;
    qsizetype copied = 0;
    int depth = 0;
    while (at < text.size()) {
        const QChar c = text[at];
        if (c == u'"') {
            // In {"token":"abc","x":1} the key spans 1 to 8, the colon is at 8 and the value spans
            // 9 to 14. The output gets the text up to 9, then the replacement, and copying resumes
            // at 14.
            const qsizetype end = stringEnd(text, at);
            const qsizetype colon = skipSpace(text, end);
            const std::optional<QString> key =
                colon < text.size() && text[colon] == u':'
                    ? unescaped(QStringView(text).sliced(at, end - at))
                    : std::nullopt;
            const bool isToken = depth == 1 && key == u"token";
            const bool isDeviceId = key == u"device_id";
            if (isToken || isDeviceId) {
                const qsizetype value = skipSpace(text, colon + 1);
                const qsizetype valueStop = valueEnd(text, value);
                // An identifier that is not a whole text is hidden like a token.
                const std::optional<QString> identifier =
                    isDeviceId ? unescaped(QStringView(text).sliced(value, valueStop - value))
                               : std::nullopt;
                out += QStringView(text).sliced(copied, value - copied);
                out += identifier ? QLatin1Char('"') + platform::fingerprint(*identifier) +
                                        QLatin1Char('"')
                                  : QString::fromLatin1(redactedTokenValue);
                // Jumping over the whole value, nested brackets included, leaves the depth right
                // for the members after it.
                copied = at = valueStop;
                continue;
            }
            at = end;
            continue;
        }
        if (c == u'{' || c == u'[')
            ++depth;
        else if (c == u'}' || c == u']')
            --depth;
        ++at;
    }
    out += QStringView(text).sliced(copied);
    return out;
}

QString answerLogLine(const QByteArray& body) {
    // Stateless makes a sequence cut off at the end an error instead of holding it back for a next
    // call. Assigning to a QString runs the decoding, so hasError must be asked after it.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (body.isEmpty() || decoder.hasError())
        return QStringLiteral("Response verisi alınamadı veya decode edilemedi.");
    return QStringLiteral("Ham Response: ") + redactSecrets(text);
}

} // namespace account
