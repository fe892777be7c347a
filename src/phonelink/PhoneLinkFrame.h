// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace phonelink::phoneframe {

// The wire format of the watch–phone link: one compact JSON object per LF-terminated line.
//   phone → watch: {"channel": "applicationContext" | "userInfo" | "message",
//                   "payload": {…}, "replyId": <integer, message only, when a reply is wanted>}
//   watch → phone: {"replyTo": <integer>, "payload": {…}}

// Longest frame accepted, without its LF.
inline constexpr qsizetype maxFrameBytes = 64 * 1024;

enum class Channel { ApplicationContext, UserInfo, Message };

struct Inbound {
    Channel channel = Channel::Message;
    QJsonObject payload;
    std::optional<qint64> replyId;
};

struct Reply {
    qint64 replyTo = 0;
    QJsonObject payload;
};

QString channelName(Channel channel);
std::optional<Channel> channelFromName(const QString& name);

// Each encodes to one line, LF included.
QByteArray encode(const Inbound& frame);
QByteArray encode(const Reply& frame);

// A line without its LF; nothing when it is not a well-formed frame of that direction.
std::optional<Inbound> decodeInbound(const QByteArray& line);
std::optional<Reply> decodeReply(const QByteArray& line);

// The printed form of a payload in diagnostic lines. The device identifier signs a device
// in, so a text under "deviceID" is printed as its fingerprint.
QString printable(const QJsonObject& payload);

// Cuts a byte stream into lines of at most maxFrameBytes.
class LineReader {
public:
    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    // The next complete line without its LF; nothing when none is complete yet.
    std::optional<QByteArray> next();
    // True once a line (complete or still growing) is longer than the limit; the stream
    // cannot be trusted after that.
    bool overflowed() const { return overflowed_; }

private:
    QByteArray buffer_;
    bool overflowed_ = false;
};

} // namespace phonelink::phoneframe
