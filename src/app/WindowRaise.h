// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWindow;

namespace app {

// Brings the window up in front and asks for the focus, from minimised or hidden too. Where
// the window system decides about focus itself (Wayland), it may only mark the window.
void raiseWindow(QWindow& window);

} // namespace app
