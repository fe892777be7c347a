// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/SSEEvent.h"

#include "chat/DecimalInteger.h"
#include "chat/EventPayload.h"
#include "chat/LineText.h"
#include "platform/Diagnostics.h"
#include "platform/JsonFields.h"

#include <array>

namespace chat {

namespace {

// Turns one line of an answer stream into a typed event and gives its value back in the form a
// caller asks for. A line is trimmed, checked for its prefix and passed to readEventPayload();
// fromStreamLine() wraps that path with logging. The value sits in a variant whose alternative
// decides which accessor yields something. The name table is indexed by the enum's number, so its
// order must follow SSEEventType exactly.
constexpr std::array<QLatin1StringView, sseEventTypeCount> wireNames = {
    QLatin1StringView("chat_id"),
    QLatin1StringView("title"),
    QLatin1StringView("content"),
    QLatin1StringView("thinking_start"),
    QLatin1StringView("thinking_end"),
    QLatin1StringView("thinking_summary"),
    QLatin1StringView("thinking_part_start"),
    QLatin1StringView("thinking_part_end"),
    QLatin1StringView("thinking_duration"),
    QLatin1StringView("web_search_start"),
    QLatin1StringView("web_search_end"),
    QLatin1StringView("sources"),
    QLatin1StringView("url"),
    QLatin1StringView("image_generate_start"),
    QLatin1StringView("image_generation_part"),
    QLatin1StringView("image_generate_end"),
    QLatin1StringView("error"),
    QLatin1StringView("finish_reason"),
    QLatin1StringView("message_id"),
    QLatin1StringView("summary_message_id"),
    QLatin1StringView("model_preparing"),
    QLatin1StringView("unknown"),
};

const QStringView dataPrefix(u"data: ");

} // namespace

// `type` must be a declared enumerator, since its number is used as the index without a range
// check.
QLatin1StringView wireName(SSEEventType type) {
    return wireNames[size_t(type)];
}

SSEEventType sseEventTypeForWireName(QByteArrayView name) {
    // Compared by hand: a library call per candidate costs more than these short names.
    const auto matches = [name](QLatin1StringView wire) {
        // Equal sizes keep the index below valid for both names, and stop a mere prefix from
        // matching.
        if (name.size() != wire.size())
            return false;
        for (qsizetype i = 0; i < name.size(); ++i)
            if (name[i] != wire[i].toLatin1())
                return false;
        return true;
    };
    // Stops before the last entry, so the name "unknown" takes the same way out as an unlisted
    // one.
    for (int i = 0; i < int(SSEEventType::unknown); ++i)
        if (matches(wireNames[size_t(i)]))
            return SSEEventType(i);
    return SSEEventType::unknown;
}

std::optional<SSEEvent> SSEEvent::parse(const QString& line) {
    const QStringView trimmed = trimmedLine(line);
    // The prefix includes its space: "data: " with nothing after it is trimmed to "data:" and
    // gives no event.
    if (!beginsWith(trimmed, dataPrefix))
        return std::nullopt;
    QString readerError;
    std::optional<SSEEvent> event =
        readEventPayload(trimmed.sliced(dataPrefix.size()), readerError);
    // Stays empty when the payload is JSON but holds no event; that case is logged only by
    // fromStreamLine().
    if (!readerError.isEmpty())
        platform::diagnostic(QStringLiteral("SSEEvent parse error: ") + readerError +
                             QStringLiteral(" for line: ") + line);
    return event;
}

std::optional<SSEEvent> SSEEvent::fromStreamLine(const QString& line) {
    std::optional<SSEEvent> event = parse(line);
    if (!event)
        platform::diagnostic(QStringLiteral("Failed to parse SSE line: ") + line);
    else if (event->type() == SSEEventType::unknown)
        platform::diagnostic(QStringLiteral("Unknown SSE event: ") + line);
    return event;
}

SSEEvent::SSEEvent(SSEEventType type, const std::optional<QJsonValue>& value) : type_(type) {
    // No value leaves the variant at monostate, whereas a JSON null is stored, so value() can tell
    // them apart.
    if (!value)
        return;
    if (value->isString())
        value_ = value->toString();
    else
        value_ = *value;
}

std::optional<QJsonValue> SSEEvent::value() const {
    if (const QString* text = std::get_if<QString>(&value_))
        return QJsonValue(*text);
    if (const QJsonValue* other = std::get_if<QJsonValue>(&value_))
        return *other;
    return std::nullopt;
}

std::optional<qint64> SSEEvent::intValue() const {
    // A text is settled here: "42" goes through the decimal parser, the number 42 through the
    // decoder below.
    if (const QString* text = std::get_if<QString>(&value_))
        return parseDecimalInteger(*text);
    qint64 number = 0;
    const QJsonValue* other = std::get_if<QJsonValue>(&value_);
    // `other` is null when the event has no value, so it is tested before being dereferenced.
    if (other && platform::json::Decoder<qint64>::decode(*other, number))
        return number;
    return std::nullopt;
}

std::optional<QString> SSEEvent::stringValue() const {
    if (const QString* text = std::get_if<QString>(&value_))
        return *text;
    return std::nullopt;
}

} // namespace chat
