// SPDX-License-Identifier: GPL-3.0-or-later
#include "phonelink/PhoneLinkFrame.h"

#include "platform/Diagnostics.h"
#include "platform/JsonFields.h"

#include <QJsonDocument>

namespace phonelink::phoneframe {

namespace {

const QString deviceIdKey = QStringLiteral("deviceID");

// Turns link frames into JSON lines and back, and cuts the incoming byte stream into such lines.
// Received bytes go through LineReader::append, then next is called until it yields nothing, and
// each line goes to a decoder that returns a whole frame or nothing. Encoding ends each object
// with one LF; compact JSON escapes line breaks inside strings, so a raw LF can only mean the end
// of a frame.
QByteArray line(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QJsonObject> parseObject(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

QString channelName(Channel channel) {
    switch (channel) {
    case Channel::ApplicationContext:
        return QStringLiteral("applicationContext");
    case Channel::UserInfo:
        return QStringLiteral("userInfo");
    case Channel::Message:
        return QStringLiteral("message");
    }
    return {};
}

// Compares with channelName, so each spelling exists in one place; the match is case-sensitive. A
// new Channel value must join this list too, or its frames are refused on decoding.
std::optional<Channel> channelFromName(const QString& name) {
    for (Channel channel : {Channel::ApplicationContext, Channel::UserInfo, Channel::Message})
        if (name == channelName(channel))
            return channel;
    return std::nullopt;
}

QByteArray encode(const Inbound& frame) {
    QJsonObject object{{"channel", channelName(frame.channel)}, {"payload", frame.payload}};
    // Without a reply id the key is left out, not written as null.
    if (frame.replyId)
        object.insert("replyId", *frame.replyId);
    return line(object);
}

QByteArray encode(const Reply& frame) {
    return line(QJsonObject{{"replyTo", frame.replyTo}, {"payload", frame.payload}});
}

std::optional<Inbound> decodeInbound(const QByteArray& line) {
    const std::optional<QJsonObject> object = parseObject(line);
    if (!object)
        return std::nullopt;
    platform::json::FieldReader fields(*object);
    QString name;
    Inbound frame;
    fields.required(QLatin1StringView("channel"), name);
    fields.required(QLatin1StringView("payload"), frame.payload);
    fields.optional(QLatin1StringView("replyId"), frame.replyId);
    if (!fields.ok())
        return std::nullopt;
    const std::optional<Channel> channel = channelFromName(name);
    // Only a message can be answered.
    if (!channel || (frame.replyId && *channel != Channel::Message))
        return std::nullopt;
    frame.channel = *channel;
    return frame;
}

std::optional<Reply> decodeReply(const QByteArray& line) {
    const std::optional<QJsonObject> object = parseObject(line);
    if (!object)
        return std::nullopt;
    platform::json::FieldReader fields(*object);
    Reply frame;
    fields.required(QLatin1StringView("replyTo"), frame.replyTo);
    fields.required(QLatin1StringView("payload"), frame.payload);
    return fields.finish(frame);
}

QString printable(const QJsonObject& payload) {
    QJsonObject shown = payload;
    const QJsonValue identifier = payload.value(deviceIdKey);
    if (identifier.isString())
        shown.insert(deviceIdKey, platform::fingerprint(identifier.toString()));
    return QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact));
}

std::optional<QByteArray> LineReader::next() {
    if (overflowed_)
        return std::nullopt;
    const qsizetype end = buffer_.indexOf('\n');
    if (end < 0) {
        // With no LF yet, 65536 buffered bytes can still become a frame of the longest length, but
        // 65537 cannot. The flag is never cleared, so later calls return nothing.
        overflowed_ = buffer_.size() > maxFrameBytes;
        return std::nullopt;
    }
    if (end > maxFrameBytes) {
        overflowed_ = true;
        return std::nullopt;
    }
    QByteArray frame = buffer_.left(end);
    // Removes the LF as well, or the next call would find an empty line there.
    buffer_.remove(0, end + 1);
    return frame;
}

} // namespace phonelink::phoneframe
