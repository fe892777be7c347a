#pragma once

#include "chat/Message.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace ui {

// The rows of a conversation: one per message that the screen draws (every assistant
// message, and user messages with text), in chat order. A streamed piece of text changes
// only the row of its message; a new message inserts one row at the end.
class MessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the chat screen")

public:
    enum Role { KindRole = Qt::UserRole + 1, TextRole };
    enum class Kind { User, Assistant };

    explicit MessageListModel(QObject* parent = nullptr);

    // Follows `messages`, the chat's current list. Cheap when nothing but texts changed.
    void sync(const QList<chat::MessagePtr>& messages);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Whether the screen draws a row for `message`, and which bubble.
    static std::optional<Kind> kindOf(const chat::Message& message);

signals:
    // A message's text changed (a streamed piece), or rows came or went.
    void contentChanged();

private:
    void rebuild();
    void watch(const chat::MessagePtr& message);
    void onMessageChanged(const chat::Message* message);

    QList<chat::MessagePtr> all_;  // the chat's messages, each watched for text changes
    QList<chat::MessagePtr> rows_; // the ones drawn
};

} // namespace ui
