#include "chat/SSEEvent.h"

#include "chat/DecimalInteger.h"
#include "platform/Diagnostics.h"
#include "platform/JsonFields.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>

namespace chat {

namespace {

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
    QLatin1StringView("unknown"),
};

const QLatin1StringView dataPrefix("data: ");

} // namespace

QLatin1StringView wireName(SSEEventType type) {
    return wireNames[size_t(type)];
}

SSEEventType sseEventTypeForWireName(QStringView name) {
    for (int i = 0; i < int(SSEEventType::unknown); ++i)
        if (name == wireNames[size_t(i)])
            return SSEEventType(i);
    return SSEEventType::unknown;
}

std::optional<SSEEvent> SSEEvent::parse(const QString& line) {
    const QStringView trimmed = QStringView(line).trimmed();
    if (!trimmed.startsWith(dataPrefix))
        return std::nullopt;
    const QByteArray payload = trimmed.sliced(dataPrefix.size()).toUtf8();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError) {
        platform::diagnostic(QStringLiteral("SSEEvent parse error: ") + error.errorString() +
                             QStringLiteral(" for line: ") + line);
        return std::nullopt;
    }
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (object.isEmpty())
        return std::nullopt;
    const auto member = object.constBegin();
    return SSEEvent(sseEventTypeForWireName(member.key()), member.value());
}

std::optional<SSEEvent> SSEEvent::fromStreamLine(const QString& line) {
    std::optional<SSEEvent> event = parse(line);
    if (!event)
        platform::diagnostic(QStringLiteral("Failed to parse SSE line: ") + line);
    else if (event->type() == SSEEventType::unknown)
        platform::diagnostic(QStringLiteral("Unknown SSE event: ") + line);
    return event;
}

std::optional<qint64> SSEEvent::intValue() const {
    if (!value_)
        return std::nullopt;
    qint64 number = 0;
    if (platform::json::Decoder<qint64>::decode(*value_, number))
        return number;
    if (value_->isString())
        return parseDecimalInteger(value_->toString());
    return std::nullopt;
}

std::optional<QString> SSEEvent::stringValue() const {
    if (!value_ || !value_->isString())
        return std::nullopt;
    return value_->toString();
}

} // namespace chat
