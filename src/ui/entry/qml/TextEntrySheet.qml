// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common
import Parlova.Ui.Entry

// The text-entry sheet: a full-screen page with a text field, dictation and the on-screen
// keyboard. Enter or Done hands the text back, Escape or Cancel hands back nothing. The field
// wraps the prompt over as many lines as it needs and scrolls past three, so all of it can be
// read before it is sent. While the sheet listens, the field shows the words as they are
// recognised; a key press, a tap on the field or on Keyboard hands over to the keyboard.
Rectangle {
    id: root

    property TextEntryPresenter presenter
    readonly property real pt: ScreenScale.pt
    readonly property bool listening: presenter !== null && presenter.listening
    // Listening, or the chat service transcribing what was heard: the field is not typed in.
    readonly property bool waiting: listening || (presenter !== null && presenter.transcribing)

    color: WatchColors.background
    visible: presenter !== null && presenter.presented

    onVisibleChanged: {
        if (visible) {
            field.text = "";
            field.forceActiveFocus();
        }
    }

    // While listening the sheet itself has the focus, so the on-screen keyboard stays away
    // and a key press still reaches the field.
    Keys.onReturnPressed: root.presenter.submit(field.text)
    Keys.onEnterPressed: root.presenter.submit(field.text)
    Keys.onEscapePressed: root.presenter.cancel()
    Keys.onPressed: event => {
        if (event.text.length === 0 || event.text < " ")
            return;
        root.presenter.useKeyboard();
        field.insert(field.length, event.text);
        event.accepted = true;
    }

    Connections {
        target: root.presenter
        function onListeningChanged() {
            if (root.presenter.listening)
                root.forceActiveFocus();
        }
        function onKeyboardRequested() {
            field.forceActiveFocus();
        }
        function onDictatedTextChanged() {
            field.text = root.presenter.dictatedText;
            field.cursorPosition = field.length;
        }
    }

    MouseArea {
        anchors.fill: parent
    }

    Column {
        id: form
        // Inside the inscribed square of a round screen; 8 and 10 points from a square one's
        // edges.
        x: Math.max(8 * root.pt, ScreenScale.sideInset)
        y: Math.max(10 * root.pt, ScreenScale.endInset)
        width: parent.width - 2 * x
        spacing: 8 * root.pt

        Rectangle {
            objectName: "entryFieldFrame"
            readonly property real padding: 8 * root.pt
            readonly property real lineHeight: 17 * root.pt

            width: parent.width
            height: Math.min(Math.max(field.contentHeight, lineHeight), 3 * lineHeight) +
                    2 * padding
            radius: 10 * root.pt
            color: WatchColors.entryFieldFill

            Flickable {
                id: fieldView
                objectName: "entryFieldView"
                anchors.fill: parent
                anchors.margins: parent.padding
                contentWidth: width
                contentHeight: field.contentHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                // Keeps the cursor's line in view as the prompt grows or the cursor moves.
                function showCursor(cursor: rect) {
                    if (cursor.y < contentY)
                        contentY = cursor.y;
                    else if (cursor.y + cursor.height > contentY + height)
                        contentY = cursor.y + cursor.height - height;
                }

                TextEdit {
                    id: field
                    objectName: "entryField"
                    width: fieldView.width
                    color: WatchColors.primaryText
                    font.family: WatchFonts.family
                    font.weight: Font.Medium
                    font.pixelSize: 13 * root.pt
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    textFormat: TextEdit.PlainText
                    inputMethodHints: Qt.ImhNoPredictiveText
                    readOnly: root.waiting
                    onCursorRectangleChanged: fieldView.showCursor(cursorRectangle)
                    Keys.onReturnPressed: root.presenter.submit(text)
                    Keys.onEnterPressed: root.presenter.submit(text)
                    Keys.onEscapePressed: root.presenter.cancel()
                }
            }

            WatchText {
                objectName: "entryPlaceholder"
                anchors.fill: fieldView
                visible: root.listening && field.length === 0
                points: 13
                text: Texts.get("watch_speak_now", "Speak now")
                color: WatchColors.secondaryText
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
            }

            // A tap on the words while listening means the user wants to edit them.
            TapHandler {
                enabled: root.waiting
                onTapped: root.presenter.useKeyboard()
            }
        }

        DictationRow {
            objectName: "dictationRow"
            width: parent.width
            presenter: root.presenter
            onSpeakTapped: root.presenter.listen(field.text)
        }

        Row {
            width: parent.width
            spacing: 6 * root.pt

            WatchButton {
                objectName: "entryCancel"
                width: (parent.width - parent.spacing) / 2
                text: Texts.get("watch_cancel_button", "Cancel")
                fill: WatchColors.neutralButtonFill
                onClicked: root.presenter.cancel()
            }
            WatchButton {
                objectName: "entryDone"
                width: (parent.width - parent.spacing) / 2
                text: Texts.get("watch_done_button", "Done")
                fill: WatchColors.green
                onClicked: root.presenter.submit(field.text)
            }
        }
    }

    // The on-screen keyboard is loaded the first time the sheet opens: loading it with the
    // window would delay the start screen's first frame.
    Loader {
        id: keyboard
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: root.visible || status === Loader.Ready
        source: Qt.resolvedUrl("EntryKeyboard.qml")
    }
    Binding {
        target: keyboard.item
        property: "layoutLocale"
        value: root.presenter !== null ? root.presenter.keyboardLocale : ""
        when: keyboard.status === Loader.Ready
    }
}
