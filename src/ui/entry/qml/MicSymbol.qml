// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common

// The microphone glyph of the prompt row, in the system gray, or white (light) on a coloured
// fill.
Image {
    property bool light: false
    readonly property real pt: ScreenScale.pt

    width: 14 * pt
    height: 14 * pt
    source: Qt.resolvedUrl(light ? "../icons/mic.fill.white.svg" : "../icons/mic.fill.svg")
    sourceSize.width: width
    sourceSize.height: height
    fillMode: Image.PreserveAspectFit
    smooth: true
}
