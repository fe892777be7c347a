// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common
import Parlova.Ui.Conversation

// A prompt the user sent: set in from the leading edge.
MessageBubble {
    leadingInset: 20
    bubbleColor: WatchColors.userBubbleFill
}
