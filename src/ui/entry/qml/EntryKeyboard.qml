// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.VirtualKeyboard
import QtQuick.VirtualKeyboard.Settings

// The desktop's on-screen keyboard under the text-entry sheet's field, laid out for the
// interface language.
InputPanel {
    id: panel

    // A locale name such as "de_DE"; the keyboard keeps to that one layout, so it offers no
    // other language either.
    property string layoutLocale

    objectName: "keyboard"
    visible: active

    Binding {
        target: VirtualKeyboardSettings
        property: "locale"
        value: panel.layoutLocale
        when: panel.layoutLocale !== ""
    }
    Binding {
        target: VirtualKeyboardSettings
        property: "activeLocales"
        value: [panel.layoutLocale]
        when: panel.layoutLocale !== ""
    }
}
