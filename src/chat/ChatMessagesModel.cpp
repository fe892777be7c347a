// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/ChatMessagesModel.h"

#include "chat/CurrentChat.h"

namespace chat {

// Keeps no copy of the messages: rows are read straight from `source`, which must therefore
// outlive the model. Its signals come in pairs because Qt needs the begin call before the data
// changes and the matching end call after it.
ChatMessagesModel::ChatMessagesModel(const CurrentChat& source, QObject* parent)
    : QAbstractListModel(parent), source_(source) {
    connect(&source, &CurrentChat::aboutToBeReplaced, this, &ChatMessagesModel::beginResetModel);
    connect(&source, &CurrentChat::replaced, this, &ChatMessagesModel::endResetModel);
    // First and last row are equal because one message is appended at a time; `row` is the
    // position it is about to take.
    connect(&source, &CurrentChat::aboutToAppend, this,
            [this](int row) { beginInsertRows(QModelIndex(), row, row); });
    connect(&source, &CurrentChat::appended, this, &ChatMessagesModel::endInsertRows);
    connect(&source, &CurrentChat::messageChanged, this, [this](int row) {
        const QModelIndex changed = index(row);
        // No roles are listed, which tells the views that any of them may have changed.
        emit dataChanged(changed, changed);
    });
}

int ChatMessagesModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a message, and messages have no children.
    return parent.isValid() ? 0 : int(source_.messages().size());
}

QVariant ChatMessagesModel::data(const QModelIndex& index, int role) const {
    // Rejects foreign, invalid and out-of-range indexes, so at() below stays within the list; with
    // three messages, row 3 yields an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Message& message = *source_.messages().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return message.message();
    case WriterRole:
        return message.writer();
    case ImageDataRole:
        // An absent optional becomes an invalid QVariant, which QML sees as undefined rather than
        // as an empty string.
        return message.image_data() ? QVariant(*message.image_data()) : QVariant();
    case TypeRole:
        return message.type() ? QVariant(*message.type()) : QVariant();
    case MessageIdRole:
        return message.id();
    case ImageRole:
        return message.image();
    case ImageErrorRole:
        return message.imageError();
    case TooLongRole:
        return message.tooLong();
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatMessagesModel::roleNames() const {
    // Replaces Qt's default names, so QML delegates see just these; DisplayRole still works for
    // C++ views and returns the same text as "text".
    return {
        {WriterRole, "writer"},         {TextRole, "text"},
        {ImageDataRole, "imageData"},   {TypeRole, "type"},
        {MessageIdRole, "messageId"},   {ImageRole, "image"},
        {ImageErrorRole, "imageError"}, {TooLongRole, "tooLong"},
    };
}

} // namespace chat
