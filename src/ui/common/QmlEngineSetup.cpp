// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/QmlEngineSetup.h"

#include "ui/common/ScreenScale.h"

#include <QQmlEngine>
#include <QQuickWindow>

namespace ui {

// Prepares an engine's import path and ties its scale to a window's size.
void prepareEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

void followWindowSize(QQmlEngine& engine, QQuickWindow& window) {
    ScreenScale* scale = ScreenScale::forEngine(&engine);
    const auto update = [scale, &window] { scale->setWindowSize(window.size()); };
    // With the scale as context, the connection ends when either object is destroyed, so the
    // captured references stay valid.
    QObject::connect(&window, &QWindow::widthChanged, scale, update);
    QObject::connect(&window, &QWindow::heightChanged, scale, update);
    // The signals report later changes only.
    update();
}

} // namespace ui
