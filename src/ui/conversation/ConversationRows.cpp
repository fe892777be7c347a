// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/conversation/ConversationRows.h"

#include "chat/ChatMessagesModel.h"
#include "history/StoredChat.h"

namespace ui {

ConversationRows::ConversationRows(QObject* parent) : QSortFilterProxyModel(parent) {
    // A prompt that gains its text later comes in as a row then.
    setDynamicSortFilter(true);
    // These two signals share one signature, so one loop can hold both pointers; modelReset and
    // dataChanged have others and are connected on their own. All four are the proxy's own
    // signals, so a change to a row that is filtered out does not emit contentChanged.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(this, signal, this, &ConversationRows::contentChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &ConversationRows::contentChanged);
    connect(this, &QAbstractItemModel::dataChanged, this, &ConversationRows::contentChanged);
}

// An empty text matters for "user" only: ("user", "") gives false, while ("assistant", "") and a
// failure with no text give true.
bool ConversationRows::isDrawn(const QString& writer, const QString& text) {
    return writer == QLatin1String("assistant") || writer == history::failureWriter ||
           (writer == QLatin1String("user") && !text.isEmpty());
}

bool ConversationRows::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    // The row number is the source's, not the proxy's, so both roles are read through the source
    // model.
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return isDrawn(index.data(chat::ChatMessagesModel::WriterRole).toString(),
                   index.data(chat::ChatMessagesModel::TextRole).toString());
}

} // namespace ui
