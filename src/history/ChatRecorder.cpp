// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/ChatRecorder.h"

#include <QUuid>

namespace history {

namespace {

// Counted in UTF-16 code units, as QString counts, so a character outside the basic plane takes
// two.
constexpr qsizetype longestTitle = 120;

StoredMessage storedForm(const chat::Message& message) {
    return {message.id(), message.writer(), message.message(), message.image_data(),
            message.type()};
}

} // namespace

// From here on the recorder is driven by signals: the session's model and requests lead to writes,
// and the history's signals lead back to the session. Without a clock, times are taken in UTC.
ChatRecorder::ChatRecorder(chat::ChatViewModel& session, ChatHistory& history, Clock clock,
                           QObject* parent)
    : QObject(parent), session_(session), history_(history),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })) {
    chat::ChatMessagesModel* messages = session_.messages();
    connect(messages, &QAbstractItemModel::modelReset, this, &ChatRecorder::chatReplaced);
    connect(messages, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { messagesAdded(first, last); });
    connect(messages, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                for (int row = from.row(); row <= to.row(); ++row)
                    messageChanged(row);
            });
    connect(&session_, &chat::ChatViewModel::chatChanged, this, &ChatRecorder::chatChanged);
    connect(&session_, &chat::ChatViewModel::requestEnded, this, &ChatRecorder::requestEnded);
    connect(&history_, &ChatHistory::chatsChanged, this, &ChatRecorder::publishList);
    connect(&history_, &ChatHistory::removed, this, &ChatRecorder::chatRemoved);
    connect(&history_, &ChatHistory::removedAll, this, [this] {
        if (key_)
            chatRemoved(*key_);
    });
    connect(&history_, &ChatHistory::restarted, this, &ChatRecorder::keepAgain);
    connect(&history_, &ChatHistory::keptChanged, this, &ChatRecorder::updateKept);
    connect(&history_, &ChatHistory::loadingChanged, this, [this] {
        if (history_.loading())
            session_.beginLoadingHistory();
    });
    // A history that finished loading before these connections were made is published here, since
    // its earlier signals did not reach this object.
    if (history_.loaded())
        publishList();
    // Messages already on show get empty slots: they have a row but no stored position, so later
    // changes to them are not written.
    rows_.resize(session_.chat() ? session_.chat()->messages.size() : 0);
}

// Trimming first means blank lines ahead of the text do not count as the first line: "\n\n Hi
// \nmore" gives "Hi". A prompt of blanks alone gives an empty title.
QString ChatRecorder::titleOf(const QString& prompt) {
    const QString trimmed = prompt.trimmed();
    const qsizetype end = trimmed.indexOf(QLatin1Char('\n'));
    QString title = (end < 0 ? trimmed : trimmed.left(end)).trimmed();
    if (title.size() > longestTitle) {
        title.truncate(longestTitle);
        // The cut can fall between the two halves of a surrogate pair. The lone first half is
        // dropped, which leaves 119 units instead of 120.
        if (title.back().isHighSurrogate())
            title.chop(1);
    }
    return title;
}

void ChatRecorder::publishList() {
    QList<chat::Chat> chats;
    chats.reserve(history_.chats().size());
    for (const ChatSummary& summary : history_.chats()) {
        chat::Chat chat;
        chat.id = summary.chatId;
        chat.name = summary.title;
        chat.updated = summary.lastMessage.toString(Qt::ISODateWithMs);
        chats.append(std::move(chat));
    }
    session_.setHistory(std::move(chats));
}

// Must run after the session shows the chat, because a model reset that comes later goes through
// chatReplaced() and clears the key again.
void ChatRecorder::continueIn(const StoredChat& chat) {
    key_ = chat.summary.key;
    title_ = chat.summary.title;
    chatId_ = chat.summary.chatId;
    rows_.clear();
    nextPosition_ = 0;
    // Messages on show count as handed over at their present length, so only text that grows
    // beyond it is written.
    for (const chat::MessagePtr& message :
         session_.chat() ? session_.chat()->messages : QList<chat::MessagePtr>{})
        rows_.append(KeptRow{nextPosition_++, message->message().size(), message->id()});
    // The file may hold more messages than the session shows. With 3 shown and 5 stored, the next
    // message goes to position 5 and overwrites none of them.
    nextPosition_ = std::max<int>(nextPosition_, int(chat.messages.size()));
    updateKept();
}

// Forgetting the key is what ends the keeping of the old chat; the next user prompt then makes a
// new key in messagesAdded().
void ChatRecorder::chatReplaced() {
    key_.reset();
    chatId_.reset();
    rows_.clear();
    nextPosition_ = 0;
    rows_.resize(session_.chat() ? session_.chat()->messages.size() : 0);
    updateKept();
}

// The chat shown is gone from the history: the session starts over, so that what is said
// next is kept as a new chat.
void ChatRecorder::chatRemoved(const QString& key) {
    // An unset key_ equals no key, so nothing is reset before the first prompt. `key` may refer to
    // key_ itself (see the removedAll connection), so it must not be read once reset() has begun.
    if (key_ == key)
        session_.reset();
}

// The history's file was started anew: the chat shown goes into it as it shows now.
void ChatRecorder::keepAgain() {
    if (!key_ || !session_.chat())
        return;
    const QDateTime now = clock_();
    history_.write(change::NewChat{*key_, title_, now});
    if (chatId_)
        history_.write(change::ChatId{*key_, *chatId_});
    const QList<chat::MessagePtr>& messages = session_.chat()->messages;
    // Each message keeps its old position but is written whole. Its length and number are
    // therefore set to what was just written, or the next change would send text twice or leave
    // some out.
    for (qsizetype row = 0; row < rows_.size() && row < messages.size(); ++row) {
        if (!rows_.at(row))
            continue;
        const chat::Message& message = *messages.at(row);
        rows_[row]->length = message.message().size();
        rows_[row]->number = message.id();
        history_.write(change::AddMessage{*key_, rows_[row]->position, storedForm(message), now});
    }
}

void ChatRecorder::updateKept() {
    // With no key there is nothing that could fail to be kept, so the state counts as kept.
    const bool kept = !key_ || history_.keeps(*key_);
    if (kept == kept_)
        return;
    kept_ = kept;
    emit keptChanged();
}

void ChatRecorder::messagesAdded(int first, int last) {
    const QList<chat::MessagePtr>& messages = session_.chat()->messages;
    // Rows and stored positions are separate counts. If a greeting is row 0 and the first prompt
    // row 1, row 0 stays empty and row 1 gets position 0.
    rows_.resize(messages.size());
    for (int row = first; row <= last; ++row) {
        const chat::Message& message = *messages.at(row);
        const QDateTime now = clock_();
        // A chat is kept from its first prompt; what came before it is no conversation.
        if (!key_) {
            if (message.writer() != QLatin1String("user") || message.message().isEmpty())
                continue;
            key_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
            title_ = titleOf(message.message());
            history_.write(change::NewChat{*key_, title_, now});
            // The session may have had its id before the first prompt, when chatChanged() returned
            // for want of a key. It comes after NewChat because the id is stored by updating that
            // chat's row.
            chatChanged();
            updateKept();
        }
        const int position = nextPosition_++;
        rows_[row] = KeptRow{position, message.message().size(), message.id()};
        history_.write(change::AddMessage{*key_, position, storedForm(message), now});
    }
}

// Pieces are found by length alone: if 3 units were handed over and the text is now "Hello", "lo"
// is appended. A shorter text replaces the stored one whole.
void ChatRecorder::messageChanged(int row) {
    if (!key_ || row >= rows_.size() || !rows_.at(row))
        return;
    KeptRow& kept = *rows_[row];
    const chat::Message& message = *session_.chat()->messages.at(row);
    const QString& text = message.message();
    if (text.size() > kept.length)
        history_.write(change::AppendText{*key_, kept.position, text.mid(kept.length), clock_()});
    else if (text.size() < kept.length)
        history_.write(change::ReplaceText{*key_, kept.position, text});
    kept.length = text.size();
    if (message.id() != kept.number) {
        kept.number = message.id();
        history_.write(change::Renumber{*key_, kept.position, kept.number});
    }
}

void ChatRecorder::chatChanged() {
    if (!key_ || !session_.chat())
        return;
    const std::optional<qint64> id = session_.chat()->id;
    // chatId_ holds the id last written, so repeated signals with the same id write nothing.
    if (!id || id == chatId_)
        return;
    chatId_ = id;
    history_.write(change::ChatId{*key_, *id});
}

// The answer's last pieces go in now, not at the next tick.
void ChatRecorder::requestEnded(chat::ChatViewModel::Ending ending) {
    using Ending = chat::ChatViewModel::Ending;
    if (!key_)
        return;
    if (ending == Ending::Failed || ending == Ending::Unanswered) {
        const QList<chat::MessagePtr>& messages = session_.chat()->messages;
        const qint64 number = messages.isEmpty() ? 0 : messages.last()->id();
        // The notice takes a position but no entry in rows_, since the session has no row for it
        // here. After messages at 0 and 1 it gets 2, and the next message gets 3. It carries the
        // last message's number, or 0 when there is none.
        history_.write(change::AddMessage{
            *key_, nextPosition_++, {number, QString(failureWriter), {}, {}, {}}, clock_()});
    }
    history_.commit();
}

} // namespace history
