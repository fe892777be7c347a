// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/HistoryList.h"

#include "ui/history/HistoryTimes.h"

namespace ui {

// Serves a stored list of chat summaries to views as a flat list model, computing a row's time
// text whenever it is asked for, against the moment last set. New chats reset the whole model,
// while a new moment only reports the time texts as changed.
void HistoryList::setChats(const QList<history::ChatSummary>& chats) {
    beginResetModel();
    chats_ = chats;
    endResetModel();
}

void HistoryList::setMoment(const QDateTime& now, const QLocale& locale, const QString& yesterday) {
    now_ = now;
    locale_ = locale;
    yesterday_ = yesterday;
    // An empty list has no last row to end the range with, so it announces nothing.
    if (!chats_.isEmpty())
        emit dataChanged(index(0), index(int(chats_.size()) - 1), {WhenRole});
}

QString HistoryList::when(int row) const {
    return historyTime(chats_.at(row).lastMessage, now_, locale_, yesterday_);
}

// The list is flat: a valid parent is a row, which has no children.
int HistoryList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(chats_.size());
}

QVariant HistoryList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= chats_.size())
        return {};
    switch (role) {
    case TitleRole:
        return chats_.at(index.row()).title;
    case WhenRole:
        return when(index.row());
    case KeyRole:
        return chats_.at(index.row()).key;
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryList::roleNames() const {
    return {{TitleRole, "title"}, {WhenRole, "when"}, {KeyRole, "key"}};
}

} // namespace ui
