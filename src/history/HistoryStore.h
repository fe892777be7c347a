// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/HistoryFiles.h"
#include "history/StoredChat.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct sqlite3;

namespace history {

// The past chats in one SQLite file (WAL, so that a process killed at any moment leaves every
// committed write whole). A streamed answer grows by parts appended after its message's text,
// so that a transaction writes what is new rather than the whole answer again. Bounded to the
// newest `maxChats` chats and `maxBytes` of text; the oldest go first. A file that is not a
// database, or whose pages do not hold together, is moved aside with one diagnostic line and a new
// one is started. Used by one thread at a time.
class HistoryStore {
public:
    static constexpr int maxChats = 200;
    static constexpr qint64 maxBytes = 20'000'000;

    // Opens or creates the file (0600, its folder 0700).
    explicit HistoryStore(QString path);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // False when the file could not be opened at all (said in a diagnostic line); the store
    // then keeps nothing.
    bool isOpen() const { return db_ != nullptr; }
    const QString& path() const { return path_; }

    // Newest first.
    QList<ChatSummary> chats();
    std::optional<StoredChat> chat(const QString& key);

    enum class Outcome {
        Written,   // the changes are in the file
        Pruned,    // and the bounds removed old chats
        Failed,    // nothing of them is in the file (see lastError()); they may be tried again
        Restarted, // the file was damaged: it was moved aside and a new, empty one started
    };
    // Writes the changes in one transaction, then keeps to the bounds.
    Outcome apply(const QList<HistoryChange>& changes);
    // Why the last apply() failed.
    const QString& lastError() const { return lastError_; }

private:
    void open();
    bool openFile();
    void prepareSchema();
    void moveAside(const QString& reason);
    void close();
    void write(const QList<HistoryChange>& changes);
    void keepToBounds();
    void recountBytes(const QStringList& keys);

    const QString path_;
    sqlite3* db_ = nullptr;
    // For as long as the file is open, so that a sign-out can tell that a window uses it.
    std::unique_ptr<HistoryFileLock> lock_;
    QString lastError_;
};

} // namespace history
