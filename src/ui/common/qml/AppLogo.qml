// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common

// The application's logo, drawn from its vector file at the size it is shown.
Image {
    readonly property real pt: ScreenScale.pt

    width: 50 * pt
    height: 50 * pt
    source: Qt.resolvedUrl("../icons/app_logo.svg")
    sourceSize.width: width
    sourceSize.height: height
    fillMode: Image.PreserveAspectFit
    smooth: true
}
