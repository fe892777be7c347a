// SPDX-License-Identifier: GPL-3.0-or-later
pragma Singleton
import QtQuick

// The watch's dark system colours, and the translucent grays the screens fill with.
QtObject {
    readonly property color background: "#000000"
    readonly property color primaryText: "#FFFFFF"
    readonly property color gray: "#8E8E93"
    readonly property color green: "#30D158"
    readonly property color red: "#FF453A"
    readonly property color orange: "#FF9F0A"

    readonly property color secondaryText: gray
    readonly property color userBubbleFill: gray
    readonly property color assistantBubbleFill: Qt.rgba(gray.r, gray.g, gray.b, 0.8)
    readonly property color inputRowFill: Qt.rgba(gray.r, gray.g, gray.b, 0.2)
    readonly property color entryFieldFill: Qt.rgba(gray.r, gray.g, gray.b, 0.25)
    readonly property color neutralButtonFill: Qt.rgba(gray.r, gray.g, gray.b, 0.35)
    readonly property color jumpButtonFill: Qt.rgba(0.2, 0.2, 0.21, 0.9)
}
