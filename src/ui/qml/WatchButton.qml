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
    font.family: WatchFonts.family
    font.weight: Font.DemiBold
    font.pixelSize: 13 * pt

    contentItem: Text {
        text: control.text
        font: control.font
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
