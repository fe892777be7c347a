// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <mutex>
#include <optional>

struct sqlite3;

namespace service {

struct UserRecord {
    qint64 id = 0;
    QString deviceId;
    QString email;
    QString appleId;
    QString languageCode;
    QString created;
};

struct NewUser {
    QString deviceId;
    QString email;
    QString appleId;
    QString languageCode;
};

struct ChatRecord {
    qint64 id = 0;
    qint64 userId = 0;
    QString title;
    qint64 maxToken = 0;
};

struct MessageRecord {
    qint64 id = 0;
    QString writer; // "user", "assistant" or "summary"
    QString text;
    QString type; // "text", "image" or "failure" (the notice of a failed answer)
    QString imageData;
    qint64 time = 0;
};

// Users, tokens, chats and messages in SQLite. Tokens are kept only as SHA-256 hashes.
// One connection shared by all request threads, each call serialised.
class Store {
public:
    // Opens (and creates) the database at `path`, ":memory:" for a throw-away one. The file
    // is made 0600 before anything is written to it (one left more open is tightened); its
    // folder must exist. Throws StoreError when it cannot.
    explicit Store(const QString& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    std::optional<UserRecord> userByToken(const QString& token);
    std::optional<UserRecord> userByDevice(const QString& deviceId);
    // Nothing when the device id belongs to a user already.
    std::optional<UserRecord> registerUser(const NewUser& user);
    // A fresh token for the user; only its hash is stored.
    QString issueToken(qint64 userId);

    ChatRecord createChat(qint64 userId, const QString& title, qint64 maxToken);
    // The chat, when it exists and belongs to the user.
    std::optional<ChatRecord> chat(qint64 chatId, qint64 userId);
    // Appends a message to the chat; its number is larger than every earlier one.
    qint64 addMessage(qint64 chatId, const MessageRecord& message);
    void setMessageText(qint64 messageId, const QString& text);
    // The last `limit` messages of the chat, oldest first.
    QList<MessageRecord> recentMessages(qint64 chatId, int limit);

private:
    std::optional<UserRecord> userWhere(const char* sql, const QString& value);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

} // namespace service
