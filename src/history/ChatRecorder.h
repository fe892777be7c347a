// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/ChatViewModel.h"
#include "history/ChatHistory.h"
#include "history/StoredChat.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace history {

// Keeps what a chat session shows in the history, as it shows it: a chat is kept from its
// first prompt on, each message as it joins, an answer's text as it grows (only the new
// part is handed over, so a long answer costs its pieces, not its length, per piece), and a
// request that failed as a notice. Publishes the history's list on the session. Deleting the
// chat it keeps starts the session over; a history file started anew gets the chat again.
class ChatRecorder : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    ChatRecorder(chat::ChatViewModel& session, ChatHistory& history, Clock clock = {},
                 QObject* parent = nullptr);

    // The session now shows the stored `chat`; what follows is kept in it.
    void continueIn(const StoredChat& chat);
    // The chat being kept; none before the first prompt of a new chat.
    const std::optional<QString>& key() const { return key_; }

    // False while the chat shown is not being kept: the history could not be written.
    bool kept() const { return kept_; }

    // A title from the first prompt: its first line, without surrounding blanks.
    static QString titleOf(const QString& prompt);

signals:
    void keptChanged();

private:
    void chatRemoved(const QString& key);
    void keepAgain();
    void updateKept();
    void publishList();
    void chatReplaced();
    void messagesAdded(int first, int last);
    void messageChanged(int row);
    void chatChanged();
    void requestEnded(chat::ChatViewModel::Ending ending);

    // What was handed over of one row of the session's chat.
    struct KeptRow {
        int position = 0;
        qsizetype length = 0;
        qint64 number = 0;
    };

    chat::ChatViewModel& session_;
    ChatHistory& history_;
    Clock clock_;
    std::optional<QString> key_;
    QString title_;
    std::optional<qint64> chatId_;
    bool kept_ = true;
    QList<std::optional<KeptRow>> rows_;
    int nextPosition_ = 0;
};

} // namespace history
