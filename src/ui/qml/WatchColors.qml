pragma Singleton
import QtQuick

// The watch's dark system colours.
QtObject {
    readonly property color background: "#000000"
    readonly property color primaryText: "#FFFFFF"
    readonly property color gray: "#8E8E93"
    readonly property color green: "#30D158"
    readonly property color red: "#FF453A"
}
