// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common
import Parlova.Ui.History

// The history screen: past chats, newest first, each with its title and when it was. A tap
// opens one, a long press offers to delete it, and "Delete all" ends the list. Everything it
// shows comes from its HistoryScreen.
Rectangle {
    id: root

    required property HistoryScreen screen
    readonly property real pt: ScreenScale.pt

    color: WatchColors.background
    focus: visible
    Keys.onEscapePressed: screen.hide()

    // Taps never reach the chat screen under it.
    MouseArea {
        anchors.fill: parent
    }

    Item {
        id: titleRow
        x: ScreenScale.sideInset
        y: ScreenScale.endInset
        width: parent.width - 2 * ScreenScale.sideInset
        height: 26 * root.pt

        // Back to the chat.
        Rectangle {
            id: back
            objectName: "historyBack"
            width: 26 * root.pt
            height: width
            radius: width / 2
            color: WatchColors.neutralButtonFill
            Accessible.role: Accessible.Button
            Accessible.onPressAction: root.screen.hide()

            // A chevron pointing left, from two bars.
            Repeater {
                model: [45, -45]
                Rectangle {
                    required property int modelData
                    x: parent.width * 0.4
                    y: parent.height / 2 - height / 2
                    width: parent.width * 0.3
                    height: 2.5 * ScreenScale.pt
                    radius: height / 2
                    color: WatchColors.primaryText
                    transformOrigin: Item.Left
                    rotation: modelData
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: root.screen.hide()
            }
        }
        WatchText {
            objectName: "historyTitle"
            anchors.left: back.right
            anchors.leftMargin: 6 * root.pt
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            points: 15
            font.weight: Font.DemiBold
            text: Texts.get("history", "History")
            color: WatchColors.primaryText
            elide: Text.ElideRight
        }
    }

    WatchText {
        objectName: "historyEmpty"
        anchors.centerIn: parent
        width: parent.width - 2 * Math.max(8 * root.pt, ScreenScale.sideInset)
        visible: root.screen.empty && !root.screen.loading
        points: 13
        text: Texts.get("history_empty_title", "No chats yet")
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: WatchColors.secondaryText
    }

    PastChats {
        id: list
        objectName: "historyList"
        anchors.top: titleRow.bottom
        anchors.topMargin: 6 * root.pt
        anchors.bottom: parent.bottom
        width: parent.width
        screen: root.screen

        // Where the first row is drawn, for a scripted tap.
        Binding {
            target: root.screen
            property: "firstRowCentre"
            value: Qt.point(list.x + list.width / 2, list.y - list.contentY + list.rowHeight / 2)
            when: root.screen.shown && list.count > 0
        }
    }

    HistoryConfirm {
        objectName: "historyConfirm"
        anchors.fill: parent
        visible: root.screen.confirming !== HistoryScreen.Nothing
        question: root.screen.confirmQuestion
        confirmText: Texts.get("watch_history_delete", "Delete")
        cancelText: Texts.get("watch_history_cancel", "Cancel")
        onConfirmed: root.screen.confirm()
        onCancelled: root.screen.cancel()
    }
}
