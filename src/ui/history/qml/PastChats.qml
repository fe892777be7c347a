// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common
import Parlova.Ui.History

// The history screen's list: a row per past chat with its title and when it was, then
// "Delete all". A tap opens a chat, a long press offers to delete it.
ListView {
    id: list

    required property HistoryScreen screen
    readonly property real pt: ScreenScale.pt
    readonly property real rowHeight: 40 * pt
    readonly property real rowWidth: width - leftMargin - rightMargin

    leftMargin: ScreenScale.sideInset
    rightMargin: ScreenScale.sideInset
    bottomMargin: ScreenScale.endInset
    clip: true
    spacing: 6 * pt
    boundsBehavior: Flickable.StopAtBounds
    // Rows only while the screen shows: 200 of them are not needed for the chat screen.
    model: screen.shown ? screen.chats : null

    delegate: Rectangle {
        id: row
        required property int index
        required property string title
        required property string when
        readonly property PastChats view: ListView.view as PastChats

        objectName: "historyRow"
        width: view.rowWidth
        height: view.rowHeight
        radius: 10 * view.pt
        color: WatchColors.inputRowFill
        opacity: rowArea.pressed ? 0.7 : 1.0
        Accessible.role: Accessible.Button
        Accessible.name: title + ", " + when
        Accessible.onPressAction: view.screen.open(index)

        WatchText {
            objectName: "historyRowTitle"
            x: 8 * row.view.pt
            y: 5 * row.view.pt
            width: parent.width - 16 * row.view.pt
            points: 13
            font.weight: Font.DemiBold
            text: row.title
            color: WatchColors.primaryText
            elide: Text.ElideRight
        }
        WatchText {
            objectName: "historyRowWhen"
            x: 8 * row.view.pt
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 4 * row.view.pt
            width: parent.width - 16 * row.view.pt
            points: 11
            text: row.when
            color: WatchColors.secondaryText
            elide: Text.ElideRight
        }
        MouseArea {
            id: rowArea
            objectName: "historyRowArea"
            anchors.fill: parent
            onClicked: row.view.screen.open(row.index)
            onPressAndHold: row.view.screen.askToDelete(row.index)
        }
    }

    footer: Item {
        id: footer
        readonly property PastChats view: ListView.view as PastChats

        width: view.rowWidth
        height: deleteAll.visible ? deleteAll.height + 8 * view.pt : 0

        WatchButton {
            id: deleteAll
            objectName: "deleteAllButton"
            y: 8 * footer.view.pt
            width: parent.width
            visible: !footer.view.screen.empty
            text: Texts.get("watch_history_delete_all", "Delete all")
            fill: WatchColors.red
            onClicked: footer.view.screen.askToDeleteAll()
        }
    }
}
