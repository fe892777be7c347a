// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Store.h"

#include "store/SqliteStatement.h"
#include "store/Tokens.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace service {

namespace {

const char* const schema[] = {
    "PRAGMA foreign_keys = ON",
    "CREATE TABLE IF NOT EXISTS users ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, device_id TEXT NOT NULL UNIQUE,"
    " email TEXT NOT NULL, apple_id TEXT NOT NULL, language TEXT NOT NULL,"
    " created TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS tokens ("
    " hash TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id),"
    " created TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS chats ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL REFERENCES users(id),"
    " title TEXT NOT NULL, max_token INTEGER NOT NULL, created TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS messages ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, chat_id INTEGER NOT NULL REFERENCES chats(id),"
    " writer TEXT NOT NULL, message TEXT NOT NULL, type TEXT NOT NULL,"
    " image_data TEXT, time INTEGER NOT NULL, created TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS messages_by_chat ON messages(chat_id, id)",
};

// UTC to the whole second, ending in "Z", so the stored times also sort correctly as text.
QString now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// readUser() takes these columns by position, so the order here and the indexes there must change
// together.
const char* const userColumns =
    "SELECT id, device_id, email, apple_id, language, created FROM users";

UserRecord readUser(const SqliteStatement& row) {
    return {row.integer(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5)};
}

// The database holds users and token hashes, so it is private to this user: created 0600
// before SQLite writes a byte (SQLite gives its journal the database's mode), and tightened
// when an older version left it, or a journal beside it, readable to others.
void makePrivate(const QString& path) {
    // ":memory:" and "" (a temporary database) have no file to guard.
    if (path.isEmpty() || path == QLatin1String(":memory:"))
        return;
    const QByteArray name = QFile::encodeName(path);
    // The mode counts only when this call creates the file; one that exists keeps its own, which
    // is why it is checked below.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A file that cannot be opened is left to SQLite, which reports why.
    if (fd < 0)
        return;
    struct stat info {};
    // 077 picks out the bits of group and others: 0644 leaves 044 and is changed to 0600, while
    // 0600 leaves 0 and is not touched.
    const bool made =
        ::fstat(fd, &info) == 0 && ((info.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0);
    // Saved because close() may overwrite errno before the message is built.
    const int madeErrno = errno;
    ::close(fd);
    if (!made)
        throw StoreError("cannot make database " + path.toStdString() +
                         " private: " + std::strerror(madeErrno));
    // These names are the database's plus a suffix. One that does not exist fails stat() and is
    // skipped.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const QByteArray side = name + suffix;
        if (::stat(side.constData(), &info) == 0 && (info.st_mode & 077) != 0 &&
            ::chmod(side.constData(), 0600) != 0)
            throw StoreError("cannot make " + side.toStdString() +
                             " private: " + std::strerror(errno));
    }
}

} // namespace

Store::Store(const QString& path) {
    makePrivate(path);
    // FULLMUTEX guards single SQLite calls only; keeping an insert and the reading of its row id
    // together is the work of `mutex_`.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still leaves a handle, which holds the reason and has to be
        // closed. The message is copied first, since closing frees it.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw StoreError("cannot open database " + path.toStdString() + ": " + message);
    }
    // Waits up to 5000 ms for a lock held by another connection before a call fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    try {
        for (const char* statement : schema)
            SqliteStatement(db_, statement).run();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the connection is closed here.
        // The failed statement was finalized on the way out of the try block.
        sqlite3_close(db_);
        throw;
    }
}

// Statements live only inside the methods, so none is left open to make this close fail.
Store::~Store() {
    sqlite3_close(db_);
}

// The caller must hold `mutex_`. `sql` has to select the columns of userColumns and take its one
// value as ?1.
std::optional<UserRecord> Store::userWhere(const char* sql, const QString& value) {
    SqliteStatement query(db_, sql);
    query.bind(1, value);
    if (!query.step())
        return std::nullopt;
    return readUser(query);
}

// Looks up the hash, as the token itself is not in the table. For an unknown hash the subquery is
// NULL, which no id equals, so no row comes back.
std::optional<UserRecord> Store::userByToken(const QString& token) {
    std::lock_guard lock(mutex_);
    static const std::string sql =
        std::string(userColumns) + " WHERE id = (SELECT user_id FROM tokens WHERE hash = ?1)";
    return userWhere(sql.c_str(), tokenHash(token));
}

std::optional<UserRecord> Store::userByDevice(const QString& deviceId) {
    std::lock_guard lock(mutex_);
    static const std::string sql = std::string(userColumns) + " WHERE device_id = ?1";
    return userWhere(sql.c_str(), deviceId);
}

// Leaves the test for a taken device id to the UNIQUE column. Insert and test are one statement,
// so of two registrations at once just one succeeds, even from separate processes.
std::optional<UserRecord> Store::registerUser(const NewUser& user) {
    std::lock_guard lock(mutex_);
    SqliteStatement insert(db_, "INSERT INTO users (device_id, email, apple_id, language, created)"
                                " VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(device_id) DO NOTHING");
    // Held in a variable so that the record returned carries the same time as the row.
    const QString created = now();
    insert.bind(1, user.deviceId)
        .bind(2, user.email)
        .bind(3, user.appleId)
        .bind(4, user.languageCode)
        .bind(5, created)
        .run();
    // Zero changes means that DO NOTHING applied: the device id was there already. The row id must
    // not be read then, as it would belong to an earlier insert.
    if (sqlite3_changes(db_) == 0)
        return std::nullopt;
    return UserRecord{sqlite3_last_insert_rowid(db_),
                      user.deviceId,
                      user.email,
                      user.appleId,
                      user.languageCode,
                      created};
}

// The caller gets the only plain copy, which cannot be read back later. Tokens issued earlier stay
// valid, and an unknown user id throws through the foreign key.
QString Store::issueToken(qint64 userId) {
    const QString token = newToken();
    std::lock_guard lock(mutex_);
    SqliteStatement(db_, "INSERT INTO tokens (hash, user_id, created) VALUES (?1, ?2, ?3)")
        .bind(1, tokenHash(token))
        .bind(2, userId)
        .bind(3, now())
        .run();
    return token;
}

// Only the id comes from the database; the rest of the record repeats the arguments. An unknown
// user id breaks the foreign key and throws.
ChatRecord Store::createChat(qint64 userId, const QString& title, qint64 maxToken) {
    std::lock_guard lock(mutex_);
    SqliteStatement(db_, "INSERT INTO chats (user_id, title, max_token, created)"
                         " VALUES (?1, ?2, ?3, ?4)")
        .bind(1, userId)
        .bind(2, title)
        .bind(3, maxToken)
        .bind(4, now())
        .run();
    return {sqlite3_last_insert_rowid(db_), userId, title, maxToken};
}

// The owner is part of the condition, so another user's chat looks just like one that does not
// exist.
std::optional<ChatRecord> Store::chat(qint64 chatId, qint64 userId) {
    std::lock_guard lock(mutex_);
    SqliteStatement query(db_, "SELECT id, user_id, title, max_token FROM chats"
                               " WHERE id = ?1 AND user_id = ?2");
    query.bind(1, chatId).bind(2, userId);
    if (!query.step())
        return std::nullopt;
    return ChatRecord{query.integer(0), query.integer(1), query.text(2), query.integer(3)};
}

// Ignores the id in `message` and returns the one SQLite gave the row.
qint64 Store::addMessage(qint64 chatId, const MessageRecord& message) {
    std::lock_guard lock(mutex_);
    SqliteStatement insert(db_, "INSERT INTO messages"
                                " (chat_id, writer, message, type, image_data, time, created)"
                                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    insert.bind(1, chatId).bind(2, message.writer).bind(3, message.text).bind(4, message.type);
    // No image is stored as NULL, which recentMessages() turns back into an empty string.
    if (message.imageData.isEmpty())
        insert.bindNull(5);
    else
        insert.bind(5, message.imageData);
    insert.bind(6, message.time).bind(7, now()).run();
    return sqlite3_last_insert_rowid(db_);
}

// An id that matches no row changes nothing and raises no error.
void Store::setMessageText(qint64 messageId, const QString& text) {
    std::lock_guard lock(mutex_);
    SqliteStatement(db_, "UPDATE messages SET message = ?1 WHERE id = ?2")
        .bind(1, text)
        .bind(2, messageId)
        .run();
}

// Descending order makes the limit keep the newest rows, and prepending turns them round: of
// messages 1 to 5 with limit 3, the rows come as 5, 4, 3 and the list is 3, 4, 5. SQLite takes a
// negative limit as no limit.
QList<MessageRecord> Store::recentMessages(qint64 chatId, int limit) {
    std::lock_guard lock(mutex_);
    SqliteStatement query(db_, "SELECT id, writer, message, type, image_data, time FROM messages"
                               " WHERE chat_id = ?1 ORDER BY id DESC LIMIT ?2");
    query.bind(1, chatId).bind(2, qint64(limit));
    QList<MessageRecord> messages;
    while (query.step())
        messages.prepend({query.integer(0), query.text(1), query.text(2), query.text(3),
                          query.isNull(4) ? QString() : query.text(4), query.integer(5)});
    return messages;
}

} // namespace service
