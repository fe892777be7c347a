// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

namespace ui {

// The rows the chat screen draws, over the session's list of messages: every assistant
// message (an empty one too) and every user message with text, in chat order. Other
// writers and empty prompts get no row. A streamed piece still changes one row only.
class ConversationRows : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the chat screen")

public:
    explicit ConversationRows(QObject* parent = nullptr);

    // Whether a message of `writer` with `text` gets a row.
    static bool isDrawn(const QString& writer, const QString& text);

signals:
    // A drawn text changed, or rows came or went.
    void contentChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

} // namespace ui
