// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/chat/PressWatcher.h"

#include <QEvent>
#include <QQuickWindow>

namespace ui {

// Filters the events of whichever window the item is in and emits a signal for mouse and touch
// presses. itemChange() moves the filter from the old window to the new one, and the destructor
// takes it off.
PressWatcher::PressWatcher(QQuickItem* parent) : QQuickItem(parent) {}

PressWatcher::~PressWatcher() {
    if (window_)
        window_->removeEventFilter(this);
}

void PressWatcher::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange) {
        if (window_)
            window_->removeEventFilter(this);
        // Null when the item leaves its scene, hence the second check.
        window_ = value.window;
        if (window_)
            window_->installEventFilter(this);
    }
    QQuickItem::itemChange(change, value);
}

bool PressWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)
        emit pressed();
    return QQuickItem::eventFilter(watched, event);
}

} // namespace ui
