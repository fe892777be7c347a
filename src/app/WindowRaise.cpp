// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowRaise.h"

#include <QWindow>

namespace app {

void raiseWindow(QWindow& window) {
    if (window.visibility() == QWindow::Minimized || !window.isVisible())
        window.showNormal();
    window.raise();
    window.requestActivate();
}

} // namespace app
