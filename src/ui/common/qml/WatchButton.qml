// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common

// A full-width capsule button with a white label. Drawn with plain Qt Quick items: the
// controls module would cost the screen megabytes for a tap area and a label.
Item {
    id: control

    property string text
    property color fill: WatchColors.gray
    readonly property bool down: tapArea.pressed
    readonly property real pt: ScreenScale.pt

    signal clicked

    implicitWidth: label.implicitWidth + 8 * pt
    implicitHeight: 32 * pt
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: clicked()
    Keys.onSpacePressed: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    Rectangle {
        anchors.fill: parent
        radius: 20 * control.pt
        color: control.fill
        opacity: control.down ? 0.7 : 1.0
    }
    WatchText {
        id: label
        anchors.fill: parent
        anchors.margins: 4 * control.pt
        points: 13
        font.weight: Font.DemiBold
        text: control.text
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    MouseArea {
        id: tapArea
        anchors.fill: parent
        onClicked: control.clicked()
    }
}
