// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/Chat.h"

#include "platform/JsonFields.h"
#include "platform/JsonWriter.h"

#include <QJsonArray>

namespace chat {

std::optional<Chat> Chat::fromJson(const QJsonValue& value, QString* error) {
    // Fields are read into a local Chat, so a failure returns nothing rather than a half-filled
    // record; on success `error` is left untouched.
    Chat chat;
    platform::json::FieldReader reader(value);
    reader.optional(QLatin1StringView("id"), chat.id);
    reader.optional(QLatin1StringView("user"), chat.user);
    reader.optional(QLatin1StringView("name"), chat.name);
    reader.optional(QLatin1StringView("category_id"), chat.category_id);
    reader.optional(QLatin1StringView("max_token"), chat.max_token);
    reader.optional(QLatin1StringView("created"), chat.created);
    reader.optional(QLatin1StringView("updated"), chat.updated);
    const QLatin1StringView messagesKey("messages");
    const QJsonValue messages = reader.object().value(messagesKey);
    // A missing or null "messages" leaves the list empty and is no error. If an earlier field
    // failed, the messages are not parsed at all.
    if (reader.ok() && !messages.isUndefined() && !messages.isNull()) {
        if (!messages.isArray())
            reader.fail(messagesKey, QStringLiteral("has the wrong type"));
        // For a value of the wrong type toArray() gives an empty array, and the loop's ok() test
        // stops as well.
        const QJsonArray elements = messages.toArray();
        // Stops at the first bad message, counting from zero: if the second of three is bad, the
        // error says "element 1" and the third is not parsed.
        for (qsizetype i = 0; reader.ok() && i < elements.size(); ++i) {
            QString messageError;
            std::optional<MessagePtr> message = Message::fromJson(elements[i], &messageError);
            if (message)
                chat.messages.append(*message);
            else
                reader.fail(messagesKey, QStringLiteral("element %1: %2").arg(i).arg(messageError));
        }
    }
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    return chat;
}

QByteArray Chat::toJson() const {
    QList<QByteArray> encodedMessages;
    encodedMessages.reserve(messages.size());
    // Messages encode themselves, and the finished array is inserted as ready JSON. The pointers
    // are dereferenced unchecked, so the list must hold no null.
    for (const MessagePtr& message : messages)
        encodedMessages.append(message->toJson());
    return platform::json::ObjectWriter()
        .addIfPresent(QLatin1StringView("id"), id)
        .addIfPresent(QLatin1StringView("user"), user)
        .addIfPresent(QLatin1StringView("name"), name)
        .addIfPresent(QLatin1StringView("category_id"), category_id)
        .addIfPresent(QLatin1StringView("max_token"), max_token)
        .addIfPresent(QLatin1StringView("created"), created)
        .addIfPresent(QLatin1StringView("updated"), updated)
        .addEncoded(QLatin1StringView("messages"), platform::json::array(encodedMessages))
        .finish();
}

} // namespace chat
