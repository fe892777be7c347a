// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QQmlEngine;
class QQuickWindow;

namespace ui {

// Makes the application's QML modules (compiled into the program) importable by `engine`.
void prepareEngine(QQmlEngine& engine);

// Keeps the engine's point scale following the size of `window`, so every view drawn in
// it is laid out in points of the watch screen.
void followWindowSize(QQmlEngine& engine, QQuickWindow& window);

} // namespace ui
