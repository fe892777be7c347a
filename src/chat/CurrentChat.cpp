// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/CurrentChat.h"

#include "platform/Diagnostics.h"

#include <algorithm>

namespace chat {

namespace {

// The part of `text` that fits after `shown` characters of an answer, without splitting a
// surrogate pair.
QStringView fittingPart(QStringView text, qsizetype shown) {
    // Counts UTF-16 units, and an answer already at or past the bound gets a room of 0, never a
    // negative one. With 4194300 units shown of 4194304, a text of 10 units is cut to its first 4.
    qsizetype room = std::max<qsizetype>(0, CurrentChat::maxAnswerLength - shown);
    if (text.size() <= room)
        return text;
    // If the fourth of those 4 units opens a surrogate pair, only 3 are taken, so the answer can
    // end one unit short of the bound.
    if (room > 0 && text.at(room - 1).isHighSurrogate())
        --room;
    return text.first(room);
}

void leaveOutTheRest(Message& answer) {
    answer.markTooLong();
    platform::diagnostic(QStringLiteral("The answer passed %1 MiB; the rest is not shown.")
                             .arg(CurrentChat::maxAnswerLength >> 20));
}

} // namespace

const QList<MessagePtr>& CurrentChat::messages() const {
    // Callers get a reference, so the empty list has to outlive the call.
    static const QList<MessagePtr> none;
    return chat_ ? chat_->messages : none;
}

void CurrentChat::replace(std::optional<Chat> chat) {
    // Observers hear this while the old chat is still in place; the index is rebuilt before
    // replaced(), so their lookups already match the new rows.
    emit aboutToBeReplaced();
    chat_ = std::move(chat);
    rebuildIndex();
    emit replaced();
    emit changed();
}

void CurrentChat::setId(qint64 id) {
    if (!chat_)
        return;
    chat_->id = id;
    emit changed();
}

void CurrentChat::setName(const QString& name) {
    if (!chat_)
        return;
    chat_->name = name;
    emit changed();
}

bool CurrentChat::append(MessagePtr message) {
    if (!chat_)
        return false;
    const qsizetype row = chat_->messages.size();
    emit aboutToAppend(int(row));
    // The number is read before the message is moved from. The new row is the highest so far, so
    // its list stays ascending.
    rowsById_[message->id()].append(row);
    chat_->messages.append(std::move(message));
    emit appended(int(row));
    emit changed();
    return true;
}

// Needs a chat and a valid row. It emits nothing, so observers learn of the new number only
// through writeBack().
void CurrentChat::renumber(qsizetype row, qint64 id) {
    const MessagePtr& message = chat_->messages.at(row);
    const qint64 old = message->id();
    if (old == id)
        return;
    auto oldRows = rowsById_.find(old);
    oldRows->removeOne(row);
    if (oldRows->isEmpty())
        rowsById_.erase(oldRows);
    QList<qsizetype>& newRows = rowsById_[id];
    // Keeps the list ascending, which firstRow() relies on: row 5 joining rows 2 and 7 gives 2, 5,
    // 7.
    newRows.insert(std::lower_bound(newRows.begin(), newRows.end(), row), row);
    message->setId(id);
}

void CurrentChat::writeBack(qsizetype row) {
    emit messageChanged(int(row));
    emit changed();
}

void CurrentChat::followPicture(const MessagePtr& message) {
    // The row is looked up when the signal arrives, since the chat may have been replaced by then;
    // a message no longer in it is ignored.
    const auto writeBackItsRow = [this, raw = message.get()] {
        if (const qsizetype row = rowOf(raw); row >= 0)
            writeBack(row);
    };
    connect(message.get(), &Message::imageChanged, this, writeBackItsRow);
    connect(message.get(), &Message::imageErrorChanged, this, writeBackItsRow);
}

qsizetype CurrentChat::firstRow(qint64 id, QStringView writer) const {
    const auto rows = rowsById_.constFind(id);
    if (rows == rowsById_.cend())
        return -1;
    for (qsizetype row : *rows)
        if (chat_->messages.at(row)->writer() == writer)
            return row;
    return -1;
}

qsizetype CurrentChat::lastRow(QStringView writer) const {
    const QList<MessagePtr>& all = messages();
    for (qsizetype row = all.size() - 1; row >= 0; --row)
        if (all.at(row)->writer() == writer)
            return row;
    return -1;
}

// Messages can share a number, so the object's address decides among them.
qsizetype CurrentChat::rowOf(const Message* message) const {
    const auto rows = rowsById_.constFind(message->id());
    if (rows == rowsById_.cend())
        return -1;
    for (qsizetype row : *rows)
        if (chat_->messages.at(row).get() == message)
            return row;
    return -1;
}

void CurrentChat::rebuildIndex() {
    rowsById_.clear();
    const QList<MessagePtr>& all = messages();
    for (qsizetype row = 0; row < all.size(); ++row)
        rowsById_[all.at(row)->id()].append(row);
}

void CurrentChat::appendAnswer(const QString& text,
                               const std::function<MessagePtr(const QString&)>& create) {
    const QStringView part = fittingPart(text, 0);
    if (part.size() == text.size()) {
        append(create(text));
        return;
    }
    const MessagePtr answer = create(part.toString());
    // Marked before it joins the chat, so observers of the append already see the mark.
    leaveOutTheRest(*answer);
    append(answer);
}

// Past the bound the answer keeps what it shows and is marked, once; the request goes on.
void CurrentChat::appendToAnswer(qsizetype row, QStringView text) {
    Message& answer = *messages().at(row);
    if (answer.tooLong())
        return;
    const QStringView part = fittingPart(text, answer.message().size());
    answer.appendToMessage(part);
    if (part.size() < text.size())
        leaveOutTheRest(answer);
    // Told even when nothing more fitted, because the mark alone changes the message.
    writeBack(row);
}

} // namespace chat
