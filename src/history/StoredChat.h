// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace history {

// A request that failed is kept as a message of this writer, without text, so that the
// chat shows its notice where it was when it is opened again.
inline constexpr QLatin1StringView failureWriter("failure");

// One message as it was shown.
struct StoredMessage {
    qint64 number = 0; // the message's number in the chat
    QString writer;
    QString text;
    std::optional<QString> imageData; // a picture's address or data
    std::optional<QString> type;

    bool operator==(const StoredMessage&) const = default;
};

// A chat as the history lists it. `key` names it on the watch; `chatId` is the service's
// number, absent until the service announced one.
struct ChatSummary {
    QString key;
    std::optional<qint64> chatId;
    QString title;
    QDateTime lastMessage;

    bool operator==(const ChatSummary&) const = default;
};

struct StoredChat {
    ChatSummary summary;
    QList<StoredMessage> messages;
};

// What the recorder asks the store to write; a message is named by its chat and position.
namespace change {
struct NewChat {
    QString key;
    QString title;
    QDateTime when;
};
struct ChatId {
    QString key;
    qint64 chatId = 0;
};
struct AddMessage {
    QString key;
    int position = 0;
    StoredMessage message;
    QDateTime when;
};
struct AppendText {
    QString key;
    int position = 0;
    QString piece;
    QDateTime when;
};
struct ReplaceText {
    QString key;
    int position = 0;
    QString text;
};
struct Renumber {
    QString key;
    int position = 0;
    qint64 number = 0;
};
struct Remove {
    QString key;
};
struct RemoveAll {};
} // namespace change

using HistoryChange =
    std::variant<change::NewChat, change::ChatId, change::AddMessage, change::AppendText,
                 change::ReplaceText, change::Renumber, change::Remove, change::RemoveAll>;

// The chat a change touches; none for RemoveAll.
inline QString keyOf(const HistoryChange& change) {
    return std::visit(
        [](const auto& c) {
            if constexpr (requires { c.key; })
                return c.key;
            else
                return QString();
        },
        change);
}

} // namespace history
