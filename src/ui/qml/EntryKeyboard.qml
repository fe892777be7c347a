// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.VirtualKeyboard

// The desktop's on-screen keyboard under the text-entry sheet's field.
InputPanel {
    objectName: "keyboard"
    visible: active
}
