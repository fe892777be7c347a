import QtQuick
import QtQuick.Controls.Basic
import Parlova.Ui

// The spinner shown while an answer is awaited.
Item {
    id: root

    readonly property real pt: ScreenScale.pt

    implicitWidth: ScreenScale.baseWidth * pt
    implicitHeight: 30 * pt + spinner.height

    BusyIndicator {
        id: spinner
        objectName: "spinner"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 15 * root.pt
        width: 20 * root.pt
        height: width
        padding: 0
        scale: 1.2
        running: root.visible
        palette.dark: "white"
    }
}
