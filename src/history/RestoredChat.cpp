// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/RestoredChat.h"

namespace history {

chat::Chat restoredChat(const StoredChat& stored, std::optional<qint64> user, qint64 maxToken) {
    chat::Chat chat;
    chat.id = stored.summary.chatId;
    chat.user = user;
    chat.name = stored.summary.title;
    chat.max_token = maxToken;
    chat.created = QString();
    chat.updated = stored.summary.lastMessage.toString(Qt::ISODateWithMs);
    chat.messages.reserve(stored.messages.size());
    for (const StoredMessage& message : stored.messages)
        chat.messages.append(chat::Message::create({message.number, stored.summary.chatId,
                                                    message.writer, message.text, message.imageData,
                                                    message.type, QString(), 0, 0, 0}));
    return chat;
}

} // namespace history
