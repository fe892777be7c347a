// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryStore.h"

#include "history/SqliteQuery.h"
#include "platform/Diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/stat.h>

namespace history {

namespace {

constexpr QFileDevice::Permissions ownerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Runs at every open, hence IF NOT EXISTS. A message's full text is messages.text followed by its
// parts in order of `part`. Deleting a chat takes its messages along, and those take their parts,
// as long as foreign keys are switched on for the connection. `updated` is in milliseconds since
// the epoch, and `bytes` is the size keepToBounds() adds up.
const char* const schema = R"(
CREATE TABLE IF NOT EXISTS chats(
    key TEXT PRIMARY KEY,
    chat_id INTEGER,
    title TEXT NOT NULL,
    updated INTEGER NOT NULL,
    bytes INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS chats_by_time ON chats(updated DESC);
CREATE TABLE IF NOT EXISTS messages(
    chat TEXT NOT NULL REFERENCES chats(key) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    number INTEGER NOT NULL,
    writer TEXT NOT NULL,
    text TEXT NOT NULL,
    image_data TEXT,
    type TEXT,
    PRIMARY KEY(chat, position)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS parts(
    chat TEXT NOT NULL,
    position INTEGER NOT NULL,
    part INTEGER NOT NULL,
    text TEXT NOT NULL,
    PRIMARY KEY(chat, position, part),
    FOREIGN KEY(chat, position) REFERENCES messages(chat, position) ON DELETE CASCADE)
    WITHOUT ROWID;
PRAGMA user_version = 1;
)";

// How long a write waits for another window's transaction before it fails and is tried
// again later; short, so that the history's thread is not held up.
constexpr int busyTimeoutMs = 250;

// The WAL is cut back to this after a checkpoint, so that one large answer does not leave
// its size behind.
const char* const walLimit = "PRAGMA journal_size_limit = 1048576";

} // namespace

HistoryStore::HistoryStore(QString path) : path_(std::move(path)) {
    open();
}

HistoryStore::~HistoryStore() {
    close();
}

// The connection goes before the lock, so that a removal cannot get the exclusive lock while
// SQLite still has the file open. A null db_ is what the other methods test for, and calling this
// again does no harm.
void HistoryStore::close() {
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
    lock_.reset();
}

// A damaged file gets one second try, with a new file in its place. Any other error leaves the
// file where it is and the store closed, since moving it aside would hide a history that may be
// readable next time.
void HistoryStore::open() {
    if (!openFile())
        return;
    try {
        prepareSchema();
        return;
    } catch (const SqliteError& error) {
        if (!error.damaged()) {
            platform::diagnostic(QStringLiteral("The chat history at %1 cannot be used: %2")
                                     .arg(path_, QString::fromUtf8(error.what())));
            close();
            return;
        }
    }
    moveAside(QStringLiteral("damaged"));
    if (!openFile())
        return;
    try {
        prepareSchema();
    } catch (const SqliteError& error) {
        platform::diagnostic(QStringLiteral("The chat history at %1 cannot be used: %2")
                                 .arg(path_, QString::fromUtf8(error.what())));
        close();
    }
}

// The file is made by hand before SQLite opens it, so that it never exists with wider
// permissions; SQLite gives its -wal and -shm files the database's permissions.
bool HistoryStore::openFile() {
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        platform::diagnostic(
            QStringLiteral("The chat history cannot be kept: no folder %1").arg(folder));
        return false;
    }
    QFile::setPermissions(folder, ownerOnlyFolder);
    // A WAL whose database is gone belongs to no database made here.
    if (!QFile::exists(path_))
        for (const QString& side : historySideFiles())
            QFile::remove(path_ + side);
    lock_ = std::make_unique<HistoryFileLock>(path_);
    if (!lock_->held()) {
        platform::diagnostic(QStringLiteral("The chat history cannot be kept in %1").arg(path_));
        lock_.reset();
        return false;
    }
    // The lock creates a new file as 0600, but leaves the mode of one that was there already; this
    // narrows that one too.
    const QByteArray native = QFile::encodeName(path_);
    ::chmod(native.constData(), 0600);
    // No SQLITE_OPEN_CREATE is needed: the lock has made the file, and SQLite takes an empty file
    // as an empty database. NOMUTEX leaves out the connection's own locking, which holds only
    // while one thread at a time uses the store.
    if (sqlite3_open_v2(native.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It supplies the message
        // here, and close() has to free it.
        platform::diagnostic(QStringLiteral("The chat history at %1 cannot be opened: %2")
                                 .arg(path_, QString::fromUtf8(sqlite3_errmsg(db_))));
        close();
        return false;
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    return true;
}

void HistoryStore::prepareSchema() {
    // Before any table exists (a file made earlier keeps its own), so that deleted chats give
    // their pages back to the system, and so that a tick's transaction, which rewrites the
    // header page, the page map and a b-tree leaf beside its text, rewrites small pages.
    SqliteQuery::execute(db_, "PRAGMA page_size = 1024");
    // This and the page size have to precede the switch to WAL, after which the page size can no
    // longer be changed.
    SqliteQuery::execute(db_, "PRAGMA auto_vacuum = INCREMENTAL");
    SqliteQuery::execute(db_, "PRAGMA journal_mode = WAL");
    // In WAL mode a commit survives the process being killed; only a power cut can take
    // the last ones.
    SqliteQuery::execute(db_, "PRAGMA synchronous = NORMAL");
    // SQLite sets this per connection, and ignores it inside a transaction. Without it, deleting a
    // chat would leave its messages and parts behind.
    SqliteQuery::execute(db_, "PRAGMA foreign_keys = ON");
    SqliteQuery::execute(db_, walLimit);
    // A sound database gives the single row "ok"; otherwise the rows describe what is wrong. The
    // first of them goes into an error with SQLITE_CORRUPT, the code SQLite itself uses for a
    // damaged file. The tables are made only after this has passed.
    SqliteQuery check(db_, "PRAGMA quick_check");
    if (!check.step() || check.text(0) != QLatin1String("ok"))
        throw SqliteError(SQLITE_CORRUPT, "sqlite quick_check: " + check.text(0).toStdString());
    SqliteQuery::execute(db_, schema);
}

// QFile::rename() does not overwrite, so an earlier file of that name is removed first and just
// the latest damaged one is kept. The side files go as well, or SQLite would apply the old WAL to
// the new database at the same path.
void HistoryStore::moveAside(const QString& reason) {
    close();
    const QString aside = path_ + QStringLiteral(".") + reason;
    QFile::remove(aside);
    QFile::rename(path_, aside);
    for (const QString& side : historySideFiles())
        QFile::remove(path_ + side);
    platform::diagnostic(
        QStringLiteral("The chat history at %1 was damaged; it was moved to %2 and a new one "
                       "started.")
            .arg(path_, aside));
}

QList<ChatSummary> HistoryStore::chats() {
    QList<ChatSummary> chats;
    if (!db_)
        return chats;
    try {
        // Chats with the same time are ordered by rowid, the later row first. keepToBounds() uses
        // the same order, so the chats it drops are those at the end of this list.
        SqliteQuery query(db_, "SELECT key, chat_id, title, updated FROM chats "
                               "ORDER BY updated DESC, rowid DESC");
        while (query.step())
            chats.append({query.text(0), query.optionalInteger(1), query.text(2),
                          QDateTime::fromMSecsSinceEpoch(query.integer(3), Qt::UTC)});
    } catch (const SqliteError& error) {
        // After an error the chats read so far are still returned.
        platform::diagnostic(QStringLiteral("The chat history could not be read: %1")
                                 .arg(QString::fromUtf8(error.what())));
    }
    return chats;
}

// Gives nothing for an unknown key, for a store that is not open and for a failed read; the last
// is also reported in a diagnostic line.
std::optional<StoredChat> HistoryStore::chat(const QString& key) {
    if (!db_)
        return std::nullopt;
    try {
        SqliteQuery head(db_, "SELECT chat_id, title, updated FROM chats WHERE key = ?");
        head.bind(1, key);
        if (!head.step())
            return std::nullopt;
        StoredChat chat{{key, head.optionalInteger(0), head.text(1),
                         QDateTime::fromMSecsSinceEpoch(head.integer(2), Qt::UTC)},
                        {}};
        SqliteQuery messages(db_, "SELECT number, writer, text, image_data, type, position "
                                  "FROM messages WHERE chat = ? ORDER BY position");
        messages.bind(1, key);
        // Holds the stored position of each entry in chat.messages, because a position need not
        // equal the index in the list.
        QList<int> positions;
        while (messages.step()) {
            chat.messages.append({messages.integer(0), messages.text(1), messages.text(2),
                                  messages.optionalText(3), messages.optionalText(4)});
            positions.append(int(messages.integer(5)));
        }
        SqliteQuery parts(db_, "SELECT position, text FROM parts WHERE chat = ? "
                               "ORDER BY position, part");
        parts.bind(1, key);
        while (parts.step()) {
            // Puts the text together again: a message "Hel" with the parts "lo" and " there"
            // becomes "Hello there". This relies on the query's order by position and part.
            const qsizetype row = positions.indexOf(int(parts.integer(0)));
            if (row >= 0)
                chat.messages[row].text += parts.text(1);
        }
        return chat;
    } catch (const SqliteError& error) {
        platform::diagnostic(QStringLiteral("The chat history could not be read: %1")
                                 .arg(QString::fromUtf8(error.what())));
        return std::nullopt;
    }
}

// Writing and pruning share one transaction, so other connections never see the chats over the
// bounds in between. Nothing to write counts as Written, without a transaction.
HistoryStore::Outcome HistoryStore::apply(const QList<HistoryChange>& changes) {
    if (!db_) {
        lastError_ = QStringLiteral("the file is not open");
        return Outcome::Failed;
    }
    if (changes.isEmpty())
        return Outcome::Written;
    try {
        // IMMEDIATE takes the write lock at the start. A wait for another window then happens
        // here, up to the busy timeout, and not halfway through the changes.
        SqliteQuery::execute(db_, "BEGIN IMMEDIATE");
        write(changes);
        // Read after write(), so that only rows deleted by keepToBounds() make a difference. The
        // total includes rows deleted through foreign keys.
        const qint64 before = sqlite3_total_changes64(db_);
        keepToBounds();
        const bool pruned = sqlite3_total_changes64(db_) != before;
        SqliteQuery::execute(db_, "COMMIT");
        if (!pruned)
            return Outcome::Written;
        // The freed pages go back to the system, from the WAL as well.
        SqliteQuery::execute(db_, "PRAGMA incremental_vacuum");
        // TRUNCATE copies the WAL into the database and cuts the WAL to zero length. The result is
        // not looked at: the changes are committed by now, and a checkpoint held up by a reader
        // can happen later.
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        return Outcome::Pruned;
    } catch (const SqliteError& error) {
        // Called directly rather than through SqliteQuery::execute(), so that a rollback with no
        // transaction open, as when BEGIN itself failed, does not throw from inside the handler.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        lastError_ = QString::fromUtf8(error.what());
        if (!error.damaged())
            return Outcome::Failed;
        // The changes of this batch are not written to the new file. Restarted tells the caller
        // that what was stored before is no longer there either.
        moveAside(QStringLiteral("damaged"));
        if (openFile()) {
            try {
                prepareSchema();
            } catch (const SqliteError&) {
                close();
            }
        }
        return Outcome::Restarted;
    }
}

// Expects the transaction apply() has begun. The statements are prepared once and reused for the
// whole batch, and the changes are applied in the order given.
void HistoryStore::write(const QList<HistoryChange>& changes) {
    // A key that exists already keeps its row, with its title and time.
    SqliteQuery newChat(db_, "INSERT OR IGNORE INTO chats(key, title, updated) VALUES (?, ?, ?)");
    SqliteQuery chatId(db_, "UPDATE chats SET chat_id = ? WHERE key = ?");
    // max() keeps a chat's time from going back when an older message is written late or the clock
    // was set back.
    SqliteQuery touch(db_, "UPDATE chats SET updated = max(updated, ?) WHERE key = ?");
    // The chat may have been deleted or pruned in the meantime. WHERE EXISTS then makes this
    // insert nothing, where a plain insert would break the foreign key and fail the whole batch.
    SqliteQuery addMessage(db_, "INSERT OR REPLACE INTO messages(chat, position, number, writer, "
                                "text, image_data, type) SELECT ?, ?, ?, ?, ?, ?, ? "
                                "WHERE EXISTS (SELECT 1 FROM chats WHERE key = ?)");
    // The next part number is one above the highest: with no parts, -1 + 1 gives 0; with parts 0
    // and 1 it gives 2. As above, a message that is gone makes this a no-op.
    SqliteQuery appendText(db_, "INSERT INTO parts(chat, position, part, text) SELECT ?1, ?2, "
                                "(SELECT coalesce(max(part), -1) + 1 FROM parts WHERE chat = ?1 "
                                "AND position = ?2), ?3 WHERE EXISTS (SELECT 1 FROM messages "
                                "WHERE chat = ?1 AND position = ?2)");
    SqliteQuery dropParts(db_, "DELETE FROM parts WHERE chat = ? AND position = ?");
    SqliteQuery replaceText(db_, "UPDATE messages SET text = ? WHERE chat = ? AND position = ?");
    SqliteQuery renumber(db_, "UPDATE messages SET number = ? WHERE chat = ? AND position = ?");
    SqliteQuery remove(db_, "DELETE FROM chats WHERE key = ?");
    SqliteQuery removeAll(db_, "DELETE FROM chats");

    QStringList touched;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const HistoryChange& next = changes.at(i);
        // A chat's size is counted again with its next change other than a piece, so that a
        // streaming answer's transaction writes its new text and little else.
        if (!std::holds_alternative<change::AppendText>(next))
            touched.append(keyOf(next));
        if (const auto* c = std::get_if<change::NewChat>(&next)) {
            newChat.bind(1, c->key).bind(2, c->title).bind(3, c->when.toMSecsSinceEpoch()).run();
        } else if (const auto* c = std::get_if<change::ChatId>(&next)) {
            chatId.bind(1, c->chatId).bind(2, c->key).run();
        } else if (const auto* c = std::get_if<change::AddMessage>(&next)) {
            const StoredMessage& m = c->message;
            // A message written again at the same position, as keepAgain() does, comes with its
            // full text, so parts from before must not follow it.
            dropParts.bind(1, c->key).bind(2, qint64(c->position)).run();
            addMessage.bind(1, c->key)
                .bind(2, qint64(c->position))
                .bind(3, m.number)
                .bind(4, m.writer)
                .bind(5, m.text)
                .bind(6, m.imageData)
                .bind(7, m.type)
                .bind(8, c->key)
                .run();
            touch.bind(1, c->when.toMSecsSinceEpoch()).bind(2, c->key).run();
        } else if (const auto* c = std::get_if<change::AppendText>(&next)) {
            // The pieces of one answer that came together are written as one part. A piece
            // leaves the chat's time as it was: the time its last message began.
            QString pieces = c->piece;
            // Only neighbours for the same message are joined, which keeps the order of changes.
            // The pieces "a" and "b", a Renumber, then "c" give two parts, "ab" and "c".
            while (i + 1 < changes.size()) {
                const auto* more = std::get_if<change::AppendText>(&changes.at(i + 1));
                if (!more || more->key != c->key || more->position != c->position)
                    break;
                pieces += more->piece;
                // Moves the outer loop past the piece just taken, so that it is not written twice.
                ++i;
            }
            appendText.bind(1, c->key).bind(2, qint64(c->position)).bind(3, pieces).run();
        } else if (const auto* c = std::get_if<change::ReplaceText>(&next)) {
            // chat() appends the parts to the message's text, so old ones left here would show up
            // after the new text.
            dropParts.bind(1, c->key).bind(2, qint64(c->position)).run();
            replaceText.bind(1, c->text).bind(2, c->key).bind(3, qint64(c->position)).run();
        } else if (const auto* c = std::get_if<change::Renumber>(&next)) {
            renumber.bind(1, c->number).bind(2, c->key).bind(3, qint64(c->position)).run();
        } else if (const auto* c = std::get_if<change::Remove>(&next)) {
            remove.bind(1, c->key).run();
        } else if (std::holds_alternative<change::RemoveAll>(next)) {
            removeAll.run();
        }
    }
    touched.removeAll(QString());
    // A chat changed several times in the batch is counted once, after all its changes.
    touched.removeDuplicates();
    recountBytes(touched);
}

void HistoryStore::recountBytes(const QStringList& keys) {
    // length() of a text counts characters; the cast to BLOB makes it count bytes, so "é" counts 2
    // in UTF-8. coalesce() turns a missing image, or a chat without messages or parts, into 0,
    // since a NULL would make the whole sum NULL. A key whose chat was removed matches no row.
    SqliteQuery count(db_, "UPDATE chats SET bytes = (SELECT coalesce(sum(length(CAST(text AS "
                           "BLOB)) + coalesce(length(CAST(image_data AS BLOB)), 0)), 0) "
                           "FROM messages WHERE chat = ?) + (SELECT coalesce(sum(length(CAST("
                           "text AS BLOB))), 0) FROM parts WHERE chat = ?) WHERE key = ?");
    for (const QString& key : keys)
        count.bind(1, key).bind(2, key).bind(3, key).run();
}

// The newest chat always stays, however large, so the chat being written is never lost.
void HistoryStore::keepToBounds() {
    // LIMIT -1 means no limit, so everything after the newest maxChats is deleted: with 203 chats,
    // the 3 oldest go.
    SqliteQuery beyondCount(db_, "DELETE FROM chats WHERE key IN (SELECT key FROM chats "
                                 "ORDER BY updated DESC, rowid DESC LIMIT -1 OFFSET ?)");
    beyondCount.bind(1, qint64(maxChats)).run();
    // `running` is a chat's size plus that of all newer ones. Sizes of 12, 7 and 5 million, newest
    // first, run to 12, 19 and 24 million, so the third goes. If the newest alone has 25 million,
    // `n > 1` spares it, but every older chat is over the bound and is deleted.
    SqliteQuery beyondBytes(
        db_, "DELETE FROM chats WHERE key IN (SELECT key FROM (SELECT key, sum(bytes) OVER "
             "(ORDER BY updated DESC, rowid DESC) AS running, row_number() OVER (ORDER BY "
             "updated DESC, rowid DESC) AS n FROM chats) WHERE running > ? AND n > 1)");
    beyondBytes.bind(1, maxBytes).run();
}

} // namespace history
