// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common
import Parlova.Ui.Entry

// The text-entry sheet's line about dictation: while listening, a red microphone that
// pulses while speech is heard, "Listening…" and the way to the keyboard; while the chat
// service transcribes, "Transcribing…" (or how far it prepares its model) and the same way; otherwise the way back to the
// voice, and the one line that says why the keyboard was offered.
Item {
    id: row

    property TextEntryPresenter presenter
    readonly property real pt: ScreenScale.pt
    readonly property bool listening: presenter !== null && presenter.listening
    readonly property bool transcribing: presenter !== null && presenter.transcribing
    readonly property bool waiting: listening || transcribing
    readonly property bool canSpeak: presenter !== null && presenter.dictationAvailable
    readonly property string notice: presenter !== null ? presenter.notice : ""

    signal speakTapped

    visible: waiting || canSpeak || notice.length > 0
    height: visible ? Math.max(status.implicitHeight, 26 * pt) : 0

    Rectangle {
        id: indicator
        objectName: "listeningIndicator"
        width: 22 * row.pt
        height: width
        radius: width / 2
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        visible: row.waiting
        color: row.listening ? WatchColors.red : WatchColors.neutralButtonFill
        scale: row.presenter !== null && row.presenter.hearingSpeech ? pulse.value : 1.0

        MicSymbol {
            anchors.centerIn: parent
            light: true
        }

        // Breathes while speech is heard, so the speaker sees the watch follow them.
        QtObject {
            id: pulse
            property real value: 1.0
        }
        SequentialAnimation {
            running: indicator.visible && row.presenter.hearingSpeech
            loops: Animation.Infinite
            NumberAnimation { target: pulse; property: "value"; to: 1.15; duration: 300 }
            NumberAnimation { target: pulse; property: "value"; to: 1.0; duration: 300 }
        }
    }

    WatchText {
        id: status
        objectName: "dictationStatus"
        anchors.left: row.waiting ? indicator.right : parent.left
        anchors.leftMargin: row.waiting ? 6 * row.pt : 0
        anchors.right: action.visible ? action.left : parent.right
        anchors.rightMargin: action.visible ? 6 * row.pt : 0
        anchors.verticalCenter: parent.verticalCenter
        points: 12
        font.weight: Font.DemiBold
        text: row.transcribing ? row.presenter.transcribingLine
                               : row.listening ? Texts.get("watch_listening", "Listening…") : row.notice
        color: row.waiting ? WatchColors.primaryText : WatchColors.secondaryText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        // The model's preparation takes more lines in German and Turkish, so that its
        // percentage shows.
        maximumLineCount: row.transcribing ? 4 : 2
        elide: Text.ElideRight
    }

    WatchButton {
        id: action
        objectName: row.waiting ? "entryUseKeyboard" : "entrySpeak"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        height: 26 * row.pt
        visible: row.waiting || row.canSpeak
        text: row.waiting ? Texts.get("watch_keyboard_button", "Keyboard")
                          : Texts.get("watch_speak_button", "Speak")
        fill: row.waiting ? WatchColors.neutralButtonFill : WatchColors.red
        onClicked: row.waiting ? row.presenter.useKeyboard() : row.speakTapped()
    }
}
