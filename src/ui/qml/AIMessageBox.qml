import QtQuick
import Parlova.Ui

// An answer of the assistant: full width, slightly translucent.
MessageBubble {
    leadingInset: 0
    bubbleColor: WatchColors.assistantBubbleFill
}
