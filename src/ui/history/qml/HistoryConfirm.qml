// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common

// Asks before a deletion: the question, the destructive button and Cancel.
Rectangle {
    id: root

    property string question
    property string confirmText
    property string cancelText
    readonly property real pt: ScreenScale.pt

    signal confirmed
    signal cancelled

    color: WatchColors.background

    // Taps never reach the list under it.
    MouseArea {
        anchors.fill: parent
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 2 * Math.max(8 * root.pt, ScreenScale.sideInset)
        spacing: 8 * root.pt

        WatchText {
            objectName: "confirmQuestion"
            width: parent.width
            points: 15
            font.weight: Font.DemiBold
            text: root.question
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: WatchColors.primaryText
        }
        WatchButton {
            objectName: "confirmButton"
            width: parent.width
            text: root.confirmText
            fill: WatchColors.red
            onClicked: root.confirmed()
        }
        WatchButton {
            objectName: "cancelButton"
            width: parent.width
            text: root.cancelText
            fill: WatchColors.neutralButtonFill
            onClicked: root.cancelled()
        }
    }
}
