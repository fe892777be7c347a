// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadRefusal.h"

#include "ServiceContext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <algorithm>

namespace service {

namespace {

// More digits than this may not fit in 64 bits; no such length is one the service reads.
const qsizetype maxLengthDigits = 18;

// "-" stands for what cannot be read: a first line not yet ended, or one without exactly three
// parts. "POST /a?x=1 HTTP/1.1" gives POST and /a; the query is left out of the path.
HeadRefusal refusal(int status, QByteArrayView received, QString message) {
    HeadRefusal refused{status, "-", "-", std::move(message)};
    const qsizetype lineEnd = received.indexOf('\n');
    if (lineEnd < 0)
        return refused;
    const QList<QByteArray> parts = received.first(lineEnd).toByteArray().trimmed().split(' ');
    if (parts.size() != 3)
        return refused;
    refused.method = QString::fromLatin1(parts[0]);
    const qsizetype query = parts[1].indexOf('?');
    refused.path = QString::fromUtf8(query < 0 ? parts[1] : parts[1].first(query));
    return refused;
}

// Empty text and a sign, as in "-1", do not pass, so such a length counts as malformed.
bool allDigits(const QByteArray& text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether a Content-Length of the head is past the bound. A malformed one is the request
// thread's to answer.
bool announcesLargeBody(QByteArrayView head, std::size_t bound) {
    // Starts at 1 to skip the request line; trimmed() takes off the \r that the split leaves. With
    // several Content-Length lines, one past the bound is enough.
    const QList<QByteArray> lines = head.toByteArray().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 ||
            line.first(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray value = line.mid(colon + 1).trimmed();
        // The digit count is tested first because toULongLong() returns 0 on overflow, which would
        // look small. With a bound of 100, "100" passes and "101" does not.
        if (allDigits(value) && (value.size() > maxLengthDigits || value.toULongLong() > bound))
            return true;
    }
    return false;
}

QByteArray reasonPhrase(int status) {
    return status == 413 ? "Payload Too Large" : "Request Header Fields Too Large";
}

} // namespace

// Content-Length is taken from the finished JSON, so it counts encoded bytes, not characters of
// the message.
QByteArray HeadRefusal::response() const {
    const QByteArray body = QJsonDocument(QJsonObject{{"success", false}, {"error", message}})
                                .toJson(QJsonDocument::Compact);
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
           "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QString bodyTooLargeText(std::size_t bound) {
    return QString("request body too large: at most %1 bytes").arg(bound);
}

// Needs the whole head and gives nothing before that. Only the part before the blank line is
// searched, so body text that looks like a header has no effect.
std::optional<HeadRefusal> refusalOfLargeBody(QByteArrayView received) {
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    // The message is filled in later because the bound depends on the path parsed here.
    HeadRefusal refused = refusal(413, received, {});
    const std::size_t bound = maxBodyBytesOf(refused.path);
    if (!announcesLargeBody(received.first(headEnd), bound))
        return std::nullopt;
    refused.message = bodyTooLargeText(bound);
    return refused;
}

// The head may be cut off anywhere, even inside its first line; method and path then stay "-".
HeadRefusal refusalOfLargeHead(QByteArrayView received) {
    return refusal(431, received,
                   QString("request head too large: at most %1 bytes").arg(maxHeadBytes));
}

} // namespace service
