// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui

// A prompt the user sent: set in from the leading edge.
MessageBubble {
    leadingInset: 20
    bubbleColor: WatchColors.userBubbleFill
}
