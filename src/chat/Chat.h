// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/Message.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace chat {

// A conversation. Copying a Chat copies the list of message references, not the messages.
struct Chat {
    std::optional<qint64> id;
    std::optional<qint64> user;
    std::optional<QString> name;
    std::optional<qint64> category_id;
    std::optional<qint64> max_token;
    std::optional<QString> created;
    std::optional<QString> updated;
    QList<MessagePtr> messages;

    // Every key is optional; one bad message fails the whole chat and `error` (when given)
    // names it.
    static std::optional<Chat> fromJson(const QJsonValue& value, QString* error = nullptr);
    // Compact JSON: absent fields are omitted, "messages" is always written.
    QByteArray toJson() const;
};

} // namespace chat
