// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui

// The microphone glyph of the prompt row, in the system gray.
Image {
    readonly property real pt: ScreenScale.pt

    width: 14 * pt
    height: 14 * pt
    source: Qt.resolvedUrl("../icons/mic.fill.svg")
    sourceSize.width: width
    sourceSize.height: height
    fillMode: Image.PreserveAspectFit
    smooth: true
}
