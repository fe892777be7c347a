// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui

// The text-entry sheet: a full-screen page with a text field and the on-screen keyboard.
// Enter or Done hands the text back, Escape or Cancel hands back nothing. The field wraps the
// prompt over as many lines as it needs and scrolls past three, so all of it can be read
// before it is sent.
Rectangle {
    id: root

    property TextEntryPresenter presenter
    readonly property real pt: ScreenScale.pt

    color: WatchColors.background
    visible: presenter !== null && presenter.presented

    onVisibleChanged: {
        if (visible) {
            field.text = "";
            field.forceActiveFocus();
        }
    }

    MouseArea {
        anchors.fill: parent
    }

    Column {
        id: form
        x: 8 * root.pt
        y: 10 * root.pt
        width: parent.width - 16 * root.pt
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
                    onCursorRectangleChanged: fieldView.showCursor(cursorRectangle)
                    Keys.onReturnPressed: root.presenter.submit(text)
                    Keys.onEnterPressed: root.presenter.submit(text)
                    Keys.onEscapePressed: root.presenter.cancel()
                }
            }
        }

        Row {
            width: parent.width
            spacing: 6 * root.pt

            WatchButton {
                objectName: "entryCancel"
                width: (parent.width - parent.spacing) / 2
                text: qsTr("Cancel")
                fill: WatchColors.neutralButtonFill
                onClicked: root.presenter.cancel()
            }
            WatchButton {
                objectName: "entryDone"
                width: (parent.width - parent.spacing) / 2
                text: qsTr("Done")
                fill: WatchColors.green
                onClicked: root.presenter.submit(field.text)
            }
        }
    }

    // The on-screen keyboard is loaded the first time the sheet opens: loading it with the
    // window would delay the start screen's first frame.
    Loader {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: root.visible || status === Loader.Ready
        source: Qt.resolvedUrl("EntryKeyboard.qml")
    }
}
