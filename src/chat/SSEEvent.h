// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <optional>
#include <variant>

namespace chat {

// The kinds of event in an answer stream, in their declared order. Each has a wire name:
// the name of the single member of the data line's JSON object.
enum class SSEEventType {
    chatId,
    title,
    content,
    thinkingStart,
    thinkingEnd,
    thinkingSummary,
    thinkingPartStart,
    thinkingPartEnd,
    thinkingDuration,
    webSearchStart,
    webSearchEnd,
    sources,
    url,
    imageGenerateStart,
    imageGenerationPart,
    imageGenerateEnd,
    error,
    finishReason,
    messageId,
    summaryMessageId,
    modelPreparing, // the service prepares its model (a first download): how far, in percent
    unknown,
};

inline constexpr int sseEventTypeCount = int(SSEEventType::unknown) + 1;

QLatin1StringView wireName(SSEEventType type);
// `unknown` for any name not in the list, including "unknown" itself.
SSEEventType sseEventTypeForWireName(QByteArrayView name);

// One decoded data line of an answer stream.
class SSEEvent {
public:
    SSEEvent(SSEEventType type, const std::optional<QJsonValue>& value);
    // An event whose value is the JSON string `text`.
    SSEEvent(SSEEventType type, QString text) : type_(type), value_(std::move(text)) {}

    // Reads a line "data: {"<wire name>": <value>}". Nothing for any other line; a payload
    // that is not JSON is also logged.
    static std::optional<SSEEvent> parse(const QString& line);
    // parse() for a line of the stream, logging a line that gives no event and an event of
    // a kind not in the list.
    static std::optional<SSEEvent> fromStreamLine(const QString& line);

    SSEEventType type() const { return type_; }
    std::optional<QJsonValue> value() const;

    // A number that is exactly a signed 64-bit integer, or a text of an optional sign and
    // decimal digits within that range.
    std::optional<qint64> intValue() const;
    // The value when it is a JSON string.
    std::optional<QString> stringValue() const;

private:
    SSEEventType type_;
    // Strings are kept as text: nearly every event carries one, and a QJsonValue would copy
    // it twice on the way in and out.
    std::variant<std::monostate, QString, QJsonValue> value_;
};

} // namespace chat
