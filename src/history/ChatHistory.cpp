// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/ChatHistory.h"

#include "history/HistoryWorker.h"
#include "platform/OwnedCallback.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QStandardPaths>

#include <algorithm>

namespace history {

ChatHistory::ChatHistory(const QString& path, QObject* parent)
    : QObject(parent), worker_(new HistoryWorker(path)) {
    thread_.setObjectName(QStringLiteral("chat history"));
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    readList();
}

ChatHistory::~ChatHistory() {
    flush();
    thread_.quit();
    thread_.wait();
}

QString ChatHistory::defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/parlova-watch/chat-history.sqlite3");
}

void ChatHistory::readList() {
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
    follow(change);
    {
        QMutexLocker locker(&pendingLock_);
        pending_.append(std::move(change));
    }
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
    QMetaObject::invokeMethod(
        worker_, [] {}, Qt::BlockingQueuedConnection);
}

// One drain waits at a time; it takes everything queued by the moment it runs.
void ChatHistory::queueDrain() {
    {
        QMutexLocker locker(&pendingLock_);
        if (drainQueued_ || pending_.isEmpty())
            return;
        drainQueued_ = true;
    }
    QMetaObject::invokeMethod(worker_, [this, worker = worker_] {
        QList<HistoryChange> batch;
        {
            QMutexLocker locker(&pendingLock_);
            batch.swap(pending_);
            drainQueued_ = false;
        }
        if (!worker->store().apply(batch))
            return;
        // The bounds removed old chats: the list is read again.
        QMetaObject::invokeMethod(this, [this] { readList(); });
    });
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
        if (indexOf(c->key) >= 0)
            return;
        created_.append(c->key);
        chats_.prepend({c->key, std::nullopt, c->title, c->when});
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
    } else if (std::holds_alternative<change::RemoveAll>(change)) {
        if (!chats_.isEmpty()) {
            chats_.clear();
            emit chatsChanged();
        }
    }
}

void ChatHistory::raise(qsizetype index, const QDateTime& when) {
    ChatSummary summary = chats_.takeAt(index);
    summary.lastMessage = std::max(summary.lastMessage, when);
    const auto later = std::find_if(chats_.cbegin(), chats_.cend(), [&](const ChatSummary& c) {
        return c.lastMessage <= summary.lastMessage;
    });
    chats_.insert(later - chats_.cbegin(), std::move(summary));
    emit chatsChanged();
}

} // namespace history
