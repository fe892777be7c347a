// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/chat/ParlovaScreen.h"
#include "ui/entry/TextEntryPresenter.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace ui {

// The state objects of what the window shows now, published by the window as it builds its
// screens, so that observers outside the views (the transcript) need not search the items.
class ShownScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the application")
    // The chat screen's state; null while the start screen shows.
    Q_PROPERTY(ui::ParlovaScreen* chat READ chat WRITE setChat NOTIFY chatChanged)
    Q_PROPERTY(ui::TextEntryPresenter* sheet READ sheet WRITE setSheet NOTIFY sheetChanged)

public:
    using QObject::QObject;

    ParlovaScreen* chat() const { return chat_; }
    void setChat(ParlovaScreen* chat);
    TextEntryPresenter* sheet() const { return sheet_; }
    void setSheet(TextEntryPresenter* sheet);

signals:
    void chatChanged();
    void sheetChanged();

private:
    QPointer<ParlovaScreen> chat_;
    QPointer<TextEntryPresenter> sheet_;
};

} // namespace ui
