// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common

// The small round control that opens the history of past chats.
Rectangle {
    id: control

    property string label
    readonly property real pt: ScreenScale.pt

    signal clicked

    width: 26 * pt
    height: width
    radius: width / 2
    color: WatchColors.neutralButtonFill
    opacity: tapArea.pressed ? 0.7 : 1.0

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: clicked()

    Image {
        anchors.centerIn: parent
        width: 15 * control.pt
        height: width
        source: Qt.resolvedUrl("../icons/clock.svg")
        sourceSize.width: width
        sourceSize.height: height
    }
    MouseArea {
        id: tapArea
        anchors.fill: parent
        onClicked: control.clicked()
    }
}
