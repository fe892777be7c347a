// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common

// The spinner shown while an answer is awaited: a ring of dots fading around, turned by the
// render thread so that a busy main thread does not stop it.
Item {
    id: root

    readonly property real pt: ScreenScale.pt

    implicitWidth: ScreenScale.baseWidth * pt
    implicitHeight: 30 * pt + spinner.height

    Item {
        id: spinner
        objectName: "spinner"
        readonly property bool running: root.visible

        anchors.horizontalCenter: parent.horizontalCenter
        y: 15 * root.pt
        width: 20 * root.pt
        height: width
        scale: 1.2

        Repeater {
            model: 8
            // A delegate sees its spinner as its parent.
            Rectangle {
                required property int index
                readonly property int dots: 8
                readonly property real angle: 2 * Math.PI * index / dots

                width: parent.width * 0.175
                height: width
                radius: width / 2
                color: WatchColors.primaryText
                opacity: 0.25 + 0.75 * index / (dots - 1)
                x: (parent.width - width) / 2 * (1 + Math.sin(angle))
                y: (parent.height - height) / 2 * (1 - Math.cos(angle))
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.running
        }
    }
}
