// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/StoredChat.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <optional>

namespace history {

class HistoryStore;
class HistoryWorker;

// The watch's past chats, for the main thread. The file is read and written on a thread of
// its own, so a write never holds up the window: changes wait in a queue, and whatever
// queued while the last transaction ran goes in the next one, so the pieces of a streaming
// answer are written together and a process killed at any moment loses at most what was
// still queued. The list is kept here as well, newest first, so the views never wait for it.
class ChatHistory : public QObject {
    Q_OBJECT

public:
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
    void write(HistoryChange change);
    void remove(const QString& key);
    void removeAll();
    // Waits until every change so far is in the file.
    void flush();

signals:
    void chatsChanged();
    void loadingChanged();
    void loadedChanged();

private:
    void readList();
    void takeList(QList<ChatSummary> chats, qsizetype createdBefore);
    void follow(const HistoryChange& change);
    // Moves a chat whose last message is now `when` to its place in the list.
    void raise(qsizetype index, const QDateTime& when);
    void queueDrain();

    QThread thread_;
    HistoryWorker* worker_;
    QMutex pendingLock_;
    QList<HistoryChange> pending_;
    bool drainQueued_ = false;
    QList<ChatSummary> chats_;
    // Every chat begun here, in order, so that a list read before one began keeps it.
    QStringList created_;
    bool loading_ = true;
    bool loaded_ = false;
};

} // namespace history
