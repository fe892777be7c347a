import QtQuick
import QtQuick.Controls.Basic
import Parlova.Ui

// The text-entry sheet: a full-screen page with a text field and the on-screen keyboard.
// Enter or Done hands the text back, Escape or Cancel hands back nothing.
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

        TextField {
            id: field
            objectName: "entryField"
            width: parent.width
            height: 34 * root.pt
            color: WatchColors.primaryText
            placeholderTextColor: WatchColors.secondaryText
            font.family: WatchFonts.family
            font.weight: Font.Medium
            font.pixelSize: 13 * root.pt
            inputMethodHints: Qt.ImhNoPredictiveText
            background: Rectangle {
                radius: 10 * root.pt
                color: WatchColors.entryFieldFill
            }
            Keys.onReturnPressed: root.presenter.submit(text)
            Keys.onEnterPressed: root.presenter.submit(text)
            Keys.onEscapePressed: root.presenter.cancel()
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
