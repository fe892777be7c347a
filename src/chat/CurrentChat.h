// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/Chat.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringView>

#include <functional>
#include <optional>

namespace chat {

// The conversation a chat session works on. It keeps the rows of the messages by number, so
// the message an answer is filling is found without walking the conversation, and it tells
// its observers which row changed, so a list view can update that row alone.
// Main thread only; every change of the messages goes through this class.
class CurrentChat : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const std::optional<Chat>& chat() const { return chat_; }
    bool exists() const { return chat_.has_value(); }
    // The messages of the chat, empty when there is none.
    const QList<MessagePtr>& messages() const;

    void replace(std::optional<Chat> chat);
    // Nothing when there is no chat.
    void setId(qint64 id);
    void setName(const QString& name);

    // Adds `message` at the end; false (and nothing stored) when there is no chat.
    bool append(MessagePtr message);

    // The most text one answer shows; what comes after is received and left out, and the
    // answer is marked.
    static constexpr qsizetype maxAnswerLength = qsizetype(4) << 20;
    // Adds the answer `create` makes of what fits of `text`.
    void appendAnswer(const QString& text, const std::function<MessagePtr(const QString&)>& create);
    // Adds `text` to the answer at `row`, as far as it fits.
    void appendToAnswer(qsizetype row, QStringView text);
    // Gives the message at `row` another number.
    void renumber(qsizetype row, qint64 id);
    // Tells observers that the message at `row` changed: its text, number, time or picture.
    void writeBack(qsizetype row);
    // Tells the row of `message` each time its picture, or why it cannot be shown, arrives
    // while it is in this chat.
    void followPicture(const MessagePtr& message);

    // The first row from the start whose message has `id` and `writer`; -1 when none.
    qsizetype firstRow(qint64 id, QStringView writer) const;
    // The last row whose message has `writer`, whatever its number; -1 when none.
    qsizetype lastRow(QStringView writer) const;

signals:
    void aboutToBeReplaced();
    void replaced();
    void aboutToAppend(int row);
    void appended(int row);
    void messageChanged(int row);
    // Any change at all: the chat replaced, one of its fields, or one of its messages.
    void changed();

private:
    void rebuildIndex();
    // The row of this very message object; -1 when it is not in the chat (any more).
    qsizetype rowOf(const Message* message) const;

    std::optional<Chat> chat_;
    // Rows by message number, each list in ascending order.
    QHash<qint64, QList<qsizetype>> rowsById_;
};

} // namespace chat
