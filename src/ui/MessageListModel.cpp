/*
 * Turns the chat's full message list into the rows a view draws and keeps both lists in step. sync
 * takes the whole list, watches messages that are new to it, drops those that left, and lets
 * rebuild work out the drawn rows. Between syncs, a text change in a watched message either
 * updates its row or, when the message starts or stops being drawn, goes through rebuild too.
 * kindOf is the single test for what gets a row.
 */
#include "ui/MessageListModel.h"

#include <QSet>

namespace ui {

namespace {

QList<chat::MessagePtr> drawnMessages(const QList<chat::MessagePtr>& messages) {
    QList<chat::MessagePtr> drawn;
    drawn.reserve(messages.size());
    for (const chat::MessagePtr& message : messages)
        if (message && MessageListModel::kindOf(*message))
            drawn.append(message);
    return drawn;
}

// The size test must come first: std::equal reads as many elements from `list` as `prefix` holds.
bool startsWith(const QList<chat::MessagePtr>& list, const QList<chat::MessagePtr>& prefix) {
    if (prefix.size() > list.size())
        return false;
    return std::equal(prefix.cbegin(), prefix.cend(), list.cbegin());
}

} // namespace

MessageListModel::MessageListModel(QObject* parent) : QAbstractListModel(parent) {}

std::optional<MessageListModel::Kind> MessageListModel::kindOf(const chat::Message& message) {
    if (message.writer() == QLatin1String("assistant"))
        return Kind::Assistant;
    if (message.writer() == QLatin1String("user") && !message.message().isEmpty())
        return Kind::User;
    return std::nullopt;
}

void MessageListModel::sync(const QList<chat::MessagePtr>& messages) {
    // A streamed piece writes the same list back: nothing structural changed.
    if (messages == all_)
        return;
    QSet<const chat::Message*> previous;
    for (const chat::MessagePtr& message : std::as_const(all_))
        if (message)
            previous.insert(message.data());
    QSet<const chat::Message*> current;
    for (const chat::MessagePtr& message : messages) {
        if (!message)
            continue;
        current.insert(message.data());
        // Only newcomers are connected; watching a kept message again would report each of its
        // changes twice.
        if (!previous.contains(message.data()))
            watch(message);
    }
    // The raw pointers in `previous` are still valid here because all_ holds the old list until it
    // is replaced below.
    for (const chat::Message* message : std::as_const(previous))
        if (!current.contains(message))
            disconnect(message, nullptr, this, nullptr);
    all_ = messages;
    rebuild();
}

void MessageListModel::rebuild() {
    QList<chat::MessagePtr> drawn = drawnMessages(all_);
    if (drawn == rows_)
        return;
    // The lists differ, so a matching prefix means at least one added row: with 2 rows before and
    // 3 now, the inserted range is 2 to 2. Anything else, such as a prompt gaining text ahead of a
    // drawn answer, resets the model.
    if (startsWith(drawn, rows_)) {
        beginInsertRows({}, int(rows_.size()), int(drawn.size()) - 1);
        rows_ = std::move(drawn);
        endInsertRows();
    } else {
        beginResetModel();
        rows_ = std::move(drawn);
        endResetModel();
    }
    emit contentChanged();
}

void MessageListModel::watch(const chat::MessagePtr& message) {
    const chat::Message* raw = message.data();
    // The lambda keeps a raw pointer, so the connection does not prolong the message's life.
    connect(raw, &chat::Message::messageChanged, this, [this, raw] { onMessageChanged(raw); });
}

void MessageListModel::onMessageChanged(const chat::Message* message) {
    const auto row = std::find_if(rows_.cbegin(), rows_.cend(),
                                  [message](const auto& m) { return m.data() == message; });
    const bool drawn = kindOf(*message).has_value();
    if (row != rows_.cend() && drawn) {
        const QModelIndex index = createIndex(int(row - rows_.cbegin()), 0);
        emit dataChanged(index, index, {TextRole});
        emit contentChanged();
    } else if ((row != rows_.cend()) != drawn) {
        // A user message that gained or lost its text comes or goes as a row.
        rebuild();
    }
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    // Rejects rows outside the list, so the unchecked-looking at() below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const chat::Message& message = *rows_.at(index.row());
    switch (role) {
    case KindRole:
        return kindOf(message) == Kind::User ? QStringLiteral("user") : QStringLiteral("assistant");
    case TextRole:
        return message.message();
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const {
    return {{KindRole, "kind"}, {TextRole, "text"}};
}

} // namespace ui
