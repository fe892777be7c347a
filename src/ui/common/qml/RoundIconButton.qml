// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common

// A small round control with a white glyph, for the screen's secondary actions.
Rectangle {
    id: control

    property url icon
    property string name
    readonly property real pt: ScreenScale.pt

    signal clicked

    width: 24 * pt
    height: width
    radius: width / 2
    color: WatchColors.neutralButtonFill
    opacity: tapArea.pressed ? 0.7 : 1.0
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.onPressAction: clicked()

    Image {
        anchors.centerIn: parent
        width: parent.width * 0.58
        height: width
        source: control.icon
        sourceSize.width: width
        sourceSize.height: height
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
    MouseArea {
        id: tapArea
        anchors.fill: parent
        onClicked: control.clicked()
    }
}
