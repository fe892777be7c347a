import QtQuick
import Parlova.Ui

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
        width: parent.width - 16 * root.pt
        spacing: 8 * root.pt

        Text {
            objectName: "alertTitle"
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: WatchColors.primaryText
            font.family: WatchFonts.family
            font.weight: Font.DemiBold
            font.pixelSize: 15 * root.pt
        }
        Text {
            objectName: "alertMessage"
            width: parent.width
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: WatchColors.primaryText
            font.family: WatchFonts.family
            font.weight: Font.Medium
            font.pixelSize: 13 * root.pt
        }
        Item {
            width: 1
            height: 4 * root.pt
        }
        WatchButton {
            objectName: "alertButton"
            width: parent.width
            text: root.buttonText
            fill: Qt.rgba(WatchColors.gray.r, WatchColors.gray.g, WatchColors.gray.b, 0.35)
            onClicked: root.buttonPressed()
        }
    }
}
