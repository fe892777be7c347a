// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common

// A full-screen alert with a title, a message and one button, as the watch shows them.
Rectangle {
    id: root

    property string title
    property string message
    property string buttonText
    readonly property real pt: ScreenScale.pt

    signal buttonPressed

    color: WatchColors.background

    // Taps never reach what lies under the alert.
    MouseArea {
        anchors.fill: parent
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 2 * Math.max(8 * root.pt, ScreenScale.sideInset)
        spacing: 8 * root.pt

        WatchText {
            objectName: "alertTitle"
            width: parent.width
            points: 15
            font.weight: Font.DemiBold
            text: root.title
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: WatchColors.primaryText
        }
        WatchText {
            objectName: "alertMessage"
            width: parent.width
            points: 13
            text: root.message
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: WatchColors.primaryText
        }
        Item {
            width: 1
            height: 4 * root.pt
        }
        WatchButton {
            objectName: "alertButton"
            width: parent.width
            text: root.buttonText
            fill: WatchColors.neutralButtonFill
            onClicked: root.buttonPressed()
        }
    }
}
