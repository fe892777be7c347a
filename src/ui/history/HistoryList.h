// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/StoredChat.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ui {

// The rows of the history screen: each past chat's title and when it was, newest first.
class HistoryList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the history screen")

public:
    enum Role {
        TitleRole = Qt::UserRole + 200,
        WhenRole,
        KeyRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setChats(const QList<history::ChatSummary>& chats);
    // What the times are told against: now, the interface's language and its "Yesterday".
    void setMoment(const QDateTime& now, const QLocale& locale, const QString& yesterday);
    const history::ChatSummary& chat(int row) const { return chats_.at(row); }
    // The time of `row` as shown.
    QString when(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<history::ChatSummary> chats_;
    QDateTime now_ = QDateTime::currentDateTime();
    QLocale locale_ = QLocale(QLocale::English);
    QString yesterday_;
};

} // namespace ui
