// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace ui {

// Tells of every press of a mouse button or a finger anywhere in its window, and takes none:
// the press still goes to whatever is under it. A pointer handler above the screen would be
// offered the press first, but under X it keeps the controls below from their clicks.
class PressWatcher : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit PressWatcher(QQuickItem* parent = nullptr);
    ~PressWatcher() override;

signals:
    void pressed();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> window_;
};

} // namespace ui
