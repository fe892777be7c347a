#pragma once

#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <optional>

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
    unknown,
};

inline constexpr int sseEventTypeCount = int(SSEEventType::unknown) + 1;

QLatin1StringView wireName(SSEEventType type);
// `unknown` for any name not in the list, including "unknown" itself.
SSEEventType sseEventTypeForWireName(QStringView name);

// One decoded data line of an answer stream.
class SSEEvent {
public:
    SSEEvent(SSEEventType type, std::optional<QJsonValue> value)
        : type_(type), value_(std::move(value)) {}

    // Reads a line "data: {"<wire name>": <value>}". Nothing for any other line; a payload
    // that is not JSON is also logged.
    static std::optional<SSEEvent> parse(const QString& line);
    // parse() for a line of the stream, logging a line that gives no event and an event of
    // a kind not in the list.
    static std::optional<SSEEvent> fromStreamLine(const QString& line);

    SSEEventType type() const { return type_; }
    const std::optional<QJsonValue>& value() const { return value_; }

    // A number that is exactly a signed 64-bit integer, or a text of an optional sign and
    // decimal digits within that range.
    std::optional<qint64> intValue() const;
    // The value when it is a JSON string.
    std::optional<QString> stringValue() const;

private:
    SSEEventType type_;
    std::optional<QJsonValue> value_;
};

} // namespace chat
