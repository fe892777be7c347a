import QtQuick
import QtQuick.Controls.Basic
import Parlova.Ui

// A full-width capsule button with a white label.
Button {
    id: control

    property color fill: WatchColors.gray
    readonly property real pt: ScreenScale.pt

    implicitHeight: 32 * pt
    padding: 4 * pt

    contentItem: WatchText {
        points: 13
        font.weight: Font.DemiBold
        text: control.text
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 20 * control.pt
        color: control.fill
        opacity: control.down ? 0.7 : 1.0
    }
}
