// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/StoredChat.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <array>
#include <functional>
#include <optional>

namespace history {

class HistoryStore;
class HistoryWorker;

// The watch's past chats, for the main thread. The file is read and written on a thread of
// its own, so a write never holds up the window: changes wait in a queue, and whatever
// queued while the last transaction ran goes in the next one. The pieces of a streaming
// answer wait for the next tick of `tickSeconds`, so a process killed at any moment loses at
// most that much of what was shown. A transaction that fails stays at the head of the queue
// and is tried again, later ones behind it, until `retryDelays` are used up; then what waits
// is dropped and its chats are no longer kept (said once), so nothing is written on top of a
// hole. The list is kept here as well, newest first, so the views never wait for it.
class ChatHistory : public QObject {
    Q_OBJECT

public:
    static constexpr double tickSeconds = 1.0;
    // The waits before each new try of a transaction that failed.
    static constexpr std::array<double, 5> retryDelays{1, 2, 4, 8, 16};
    // Tries of what waits when the window closes.
    static constexpr int closingAttempts = 4;

    // Reads the list at once; `loading()` until it is there.
    explicit ChatHistory(const QString& path, QObject* parent = nullptr);
    ~ChatHistory() override;

    // The file of this user's history.
    static QString defaultFile();

    bool loading() const { return loading_; }
    bool loaded() const { return loaded_; }
    const QList<ChatSummary>& chats() const { return chats_; }

    // Reads one chat; `done` runs on the main thread, unless `owner` is gone by then.
    void open(const QString& key, QObject* owner,
              std::function<void(const std::optional<StoredChat>&)> done);
    // A streamed piece waits for the next tick; any other change goes at once, with the
    // pieces before it.
    void write(HistoryChange change);
    // Writes what waits now (an answer ended).
    void commit();
    void remove(const QString& key);
    void removeAll();
    // Waits until the changes so far were tried once; in the file unless the file failed.
    void flush();
    // False for a chat whose changes were dropped because the file could not be written.
    bool keeps(const QString& key) const { return !lost_.contains(key); }

signals:
    void chatsChanged();
    void loadingChanged();
    void loadedChanged();
    // A chat was deleted, or all of them.
    void removed(const QString& key);
    void removedAll();
    // keeps() changed for a chat.
    void keptChanged();
    // The file was damaged and a new, empty one started: what is shown is to be kept again.
    void restarted();

private:
    void readList();
    void takeList(QList<ChatSummary> chats, qsizetype createdBefore);
    void follow(const HistoryChange& change);
    // Moves a chat whose last message is now `when` to its place in the list.
    void raise(qsizetype index, const QDateTime& when);
    void queueDrain();
    void tickLater();
    void written();
    void failed(const QString& error);
    void giveUp(const QString& error);
    void sayNotKept(const QString& error) const;
    void restart();

    const QString path_;
    QThread thread_;
    HistoryWorker* worker_;
    QMutex pendingLock_;
    QList<HistoryChange> pending_;
    bool drainQueued_ = false;
    bool tickQueued_ = false;
    bool retryQueued_ = false;
    // Failed tries of the transaction at the head of the queue.
    int failures_ = 0;
    QSet<QString> lost_;
    QList<ChatSummary> chats_;
    // Every chat begun here, in order, so that a list read before one began keeps it.
    QStringList created_;
    bool loading_ = true;
    bool loaded_ = false;
};

} // namespace history
