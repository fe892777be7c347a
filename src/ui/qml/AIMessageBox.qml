import QtQuick
import Parlova.Ui

// An answer of the assistant: full width, slightly translucent.
MessageBubble {
    leadingInset: 0
    bubbleColor: Qt.rgba(WatchColors.gray.r, WatchColors.gray.g, WatchColors.gray.b, 0.8)
}
