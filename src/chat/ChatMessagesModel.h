// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>

namespace chat {

class CurrentChat;

// The messages of a session's chat as a list for the views. A streamed piece of an answer
// changes one row; only a new chat resets the list.
class ChatMessagesModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        WriterRole = Qt::UserRole + 1,
        TextRole,
        ImageDataRole,
        TypeRole,
        MessageIdRole,
        ImageRole,      // the decoded picture, null until it is shown
        ImageErrorRole, // why the picture cannot be shown
        TooLongRole,    // the text stopped at the bound of one answer
    };
    Q_ENUM(Role)

    explicit ChatMessagesModel(const CurrentChat& source, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    const CurrentChat& source_;
};

} // namespace chat
