// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/ChatHistory.h"

#include "history/HistoryWorker.h"
#include "platform/Diagnostics.h"
#include "platform/OwnedCallback.h"
#include "platform/Scheduler.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QStandardPaths>

#include <algorithm>

namespace history {

// The worker gets no parent, because Qt does not move an object with a parent to another thread.
ChatHistory::ChatHistory(const QString& path, QObject* parent)
    : QObject(parent), path_(path), worker_(new HistoryWorker(path)) {
    thread_.setObjectName(QStringLiteral("chat history"));
    worker_->moveToThread(&thread_);
    // The worker is deleted on its own thread as that thread finishes, after the last call that
    // could use it.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    readList();
}

// What the window showed goes in before it closes: a file that another window holds is tried
// a few times, each try waiting its busy time.
ChatHistory::~ChatHistory() {
    // Each round queues a drain and waits for it. A failed batch is back in pending_ by then, so
    // an empty queue means that everything was taken by the file.
    for (int attempt = 0; attempt < closingAttempts; ++attempt) {
        flush();
        QMutexLocker locker(&pendingLock_);
        if (pending_.isEmpty())
            break;
    }
    bool lost = false;
    {
        QMutexLocker locker(&pendingLock_);
        lost = !pending_.isEmpty();
    }
    // The history's thread is idle after the flush.
    if (lost)
        sayNotKept(worker_->store().lastError());
    thread_.quit();
    // The calls on the worker's thread use this object's queue and lock, so the thread must have
    // ended before the members go.
    thread_.wait();
}

QString ChatHistory::defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/parlova-watch/chat-history.sqlite3");
}

void ChatHistory::readList() {
    // The count of chats begun so far is taken here, on the main thread, when the read is asked
    // for; takeList() uses it to tell which chats the read may have missed.
    QMetaObject::invokeMethod(worker_, [this, worker = worker_, before = created_.size()] {
        QList<ChatSummary> chats = worker->store().chats();
        QMetaObject::invokeMethod(this, [this, chats, before] { takeList(chats, before); });
    });
}

void ChatHistory::takeList(QList<ChatSummary> chats, qsizetype createdBefore) {
    const auto listed = [&chats](const QString& key) {
        return std::any_of(chats.cbegin(), chats.cend(),
                           [&key](const ChatSummary& chat) { return chat.key == key; });
    };
    // If two chats had begun when the read was asked for and a third began before its answer,
    // mid(2) yields the third, which is put back in front unless the file already listed it. One
    // deleted meanwhile is no longer in chats_ and does not return.
    for (const QString& key : created_.mid(createdBefore))
        for (const ChatSummary& chat : std::as_const(chats_))
            if (chat.key == key && !listed(key))
                chats.prepend(chat);
    chats_ = std::move(chats);
    emit chatsChanged();
    if (loading_) {
        loading_ = false;
        emit loadingChanged();
    }
    if (!loaded_) {
        loaded_ = true;
        emit loadedChanged();
    }
}

void ChatHistory::open(const QString& key, QObject* owner,
                       std::function<void(const std::optional<StoredChat>&)> done) {
    // The worker runs its calls in order, so the changes queued so far are tried before the chat
    // is read.
    queueDrain();
    // The owner may go on the main thread meanwhile, so the answer comes back through this
    // object, which outlives the worker, and is dropped there when the owner is gone.
    const auto answer =
        platform::ownedCallback<const std::optional<StoredChat>&>(owner, std::move(done));
    QMetaObject::invokeMethod(worker_, [this, worker = worker_, key, answer] {
        const std::optional<StoredChat> chat = worker->store().chat(key);
        QMetaObject::invokeMethod(this, [answer, chat] { answer(chat); });
    });
}

void ChatHistory::write(HistoryChange change) {
    const QString key = keyOf(change);
    // Removals pass even for a chat in lost_: deleting needs nothing of what was dropped, and
    // follow() then clears the mark.
    const bool removal = std::holds_alternative<change::Remove>(change) ||
                         std::holds_alternative<change::RemoveAll>(change);
    // The changes before it were dropped: nothing is written on top of the hole.
    if (!removal && lost_.contains(key))
        return;
    // The list must follow the change, and its key and kind be read, before it is moved into the
    // queue below.
    follow(change);
    const bool piece = std::holds_alternative<change::AppendText>(change);
    {
        QMutexLocker locker(&pendingLock_);
        pending_.append(std::move(change));
    }
    if (piece)
        tickLater();
    else if (failures_ == 0)
        queueDrain();
}

void ChatHistory::commit() {
    if (failures_ == 0)
        queueDrain();
}

void ChatHistory::remove(const QString& key) {
    write(change::Remove{key});
}

void ChatHistory::removeAll() {
    write(change::RemoveAll{});
}

void ChatHistory::flush() {
    queueDrain();
    // The empty call stands behind the drain in the worker's event queue, so returning from it
    // means the drain has run. Calling this from the worker's own thread would deadlock.
    QMetaObject::invokeMethod(
        worker_, [] {}, Qt::BlockingQueuedConnection);
}

void ChatHistory::tickLater() {
    // One timer serves all pieces that arrive during the tick, which makes them one transaction
    // instead of one each.
    if (tickQueued_)
        return;
    tickQueued_ = true;
    platform::mainQueue().postAfter(tickSeconds, this, [this] {
        tickQueued_ = false;
        commit();
    });
}

// One drain waits at a time; it takes everything queued by the moment it runs. A batch that
// fails goes back to the head of the queue.
void ChatHistory::queueDrain() {
    {
        QMutexLocker locker(&pendingLock_);
        if (drainQueued_ || pending_.isEmpty())
            return;
        // The flag and the queue change under the same lock, so a change is either taken by the
        // drain already waiting or finds the flag cleared and queues another.
        drainQueued_ = true;
    }
    QMetaObject::invokeMethod(worker_, [this, worker = worker_] {
        QList<HistoryChange> batch;
        {
            QMutexLocker locker(&pendingLock_);
            // The lock is held for the swap only; the main thread can go on appending while the
            // transaction runs.
            batch.swap(pending_);
            drainQueued_ = false;
        }
        // giveUp() may have emptied the queue after this drain was queued.
        if (batch.isEmpty())
            return;
        const HistoryStore::Outcome outcome = worker->store().apply(batch);
        if (outcome == HistoryStore::Outcome::Failed) {
            {
                QMutexLocker locker(&pendingLock_);
                // The failed batch goes in front to keep the order: with 1 and 2 failed and 3
                // added meanwhile, the queue is 1, 2, 3 again.
                pending_ = batch + pending_;
            }
            // The error text is copied here, on the thread that uses the store, and the counting
            // of failures happens on the main thread.
            QMetaObject::invokeMethod(
                this, [this, error = worker->store().lastError()] { failed(error); });
            return;
        }
        QMetaObject::invokeMethod(this, [this, outcome] {
            written();
            // The bounds removed old chats, or the file was new: the list is read again.
            if (outcome == HistoryStore::Outcome::Pruned)
                readList();
            else if (outcome == HistoryStore::Outcome::Restarted)
                restart();
        });
    });
}

void ChatHistory::written() {
    // Without failures nothing was held back, so there is nothing more to start.
    if (failures_ == 0)
        return;
    failures_ = 0;
    // What waited behind the failed batch goes now.
    queueDrain();
}

void ChatHistory::failed(const QString& error) {
    ++failures_;
    // Five failures in a row are followed by waits of 1, 2, 4, 8 and 16 seconds; the sixth gives
    // up.
    if (failures_ > qsizetype(retryDelays.size())) {
        giveUp(error);
        return;
    }
    // A drain from open() or flush() can fail while a retry is already waiting. That failure
    // counts, but starts no second timer.
    if (retryQueued_)
        return;
    retryQueued_ = true;
    platform::mainQueue().postAfter(retryDelays.at(failures_ - 1), this, [this] {
        retryQueued_ = false;
        queueDrain();
    });
}

void ChatHistory::giveUp(const QString& error) {
    QList<HistoryChange> dropped;
    {
        QMutexLocker locker(&pendingLock_);
        // The whole queue is dropped, not only the failed batch, since later changes may build on
        // those in it.
        dropped.swap(pending_);
    }
    // Changes to other chats start again with the full number of tries.
    failures_ = 0;
    for (const HistoryChange& change : std::as_const(dropped))
        if (const QString key = keyOf(change); !key.isEmpty())
            lost_.insert(key);
    sayNotKept(error);
    emit keptChanged();
    // The list had followed changes that never reached the file, so it is read again to show what
    // is really there.
    readList();
}

void ChatHistory::sayNotKept(const QString& error) const {
    platform::diagnostic(QStringLiteral("The chat history at %1 cannot be written (%2); the "
                                        "chat is not being kept.")
                             .arg(path_, error));
}

void ChatHistory::restart() {
    failures_ = 0;
    // The new file has no holes, so chats given up before can be kept again.
    if (!lost_.isEmpty()) {
        lost_.clear();
        emit keptChanged();
    }
    emit restarted();
    readList();
}

// The list follows the changes at once, newest first. A streamed piece does not move a chat:
// its time is the time its last message began.
void ChatHistory::follow(const HistoryChange& change) {
    const auto indexOf = [this](const QString& key) {
        for (qsizetype i = 0; i < chats_.size(); ++i)
            if (chats_.at(i).key == key)
                return i;
        return qsizetype(-1);
    };
    if (const auto* c = std::get_if<change::NewChat>(&change)) {
        // A chat already listed is neither added twice nor moved.
        if (indexOf(c->key) >= 0)
            return;
        created_.append(c->key);
        chats_.prepend({c->key, std::nullopt, c->title, c->when});
        // The new chat went in at the front, so the one cut off is the last in the list.
        if (chats_.size() > HistoryStore::maxChats)
            chats_.resize(HistoryStore::maxChats);
        emit chatsChanged();
    } else if (const auto* c = std::get_if<change::ChatId>(&change)) {
        if (const qsizetype i = indexOf(c->key); i >= 0 && chats_.at(i).chatId != c->chatId) {
            chats_[i].chatId = c->chatId;
            emit chatsChanged();
        }
    } else if (const auto* c = std::get_if<change::AddMessage>(&change)) {
        if (const qsizetype i = indexOf(c->key); i >= 0)
            raise(i, c->when);
    } else if (const auto* c = std::get_if<change::Remove>(&change)) {
        if (const qsizetype i = indexOf(c->key); i >= 0) {
            chats_.removeAt(i);
            emit chatsChanged();
        }
        // With the chat gone its hole is gone too, and later changes under this key are accepted
        // again.
        if (lost_.remove(c->key))
            emit keptChanged();
        // Sent even when the list did not hold the chat, unlike chatsChanged().
        emit removed(c->key);
    } else if (std::holds_alternative<change::RemoveAll>(change)) {
        if (!chats_.isEmpty()) {
            chats_.clear();
            emit chatsChanged();
        }
        if (!lost_.isEmpty()) {
            lost_.clear();
            emit keptChanged();
        }
        emit removedAll();
    }
}

void ChatHistory::raise(qsizetype index, const QDateTime& when) {
    ChatSummary summary = chats_.takeAt(index);
    // A message dated earlier than the last one does not move the chat's time back.
    summary.lastMessage = std::max(summary.lastMessage, when);
    // The chat was taken out first, so it is not compared with itself. With 10:05 and 10:03 left,
    // one raised to 10:04 goes to index 1; on equal times it goes in front, and if all others are
    // later it goes to the end.
    const auto later = std::find_if(chats_.cbegin(), chats_.cend(), [&](const ChatSummary& c) {
        return c.lastMessage <= summary.lastMessage;
    });
    chats_.insert(later - chats_.cbegin(), std::move(summary));
    emit chatsChanged();
}

} // namespace history
