// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import Parlova.Ui.Common
import Parlova.Ui.Settings

// The Settings screen over the chat screen: its title with a way back, then one row per
// setting, a switch, a choice of a few options or a note. What a row shows and does comes from its
// SettingsScreen.
Rectangle {
    id: root

    required property SettingsScreen settings
    readonly property real pt: ScreenScale.pt

    color: WatchColors.background

    // Kept above the rows rather than as the list's header: a bound header does not load in
    // Qt 6.4.
    Item {
        id: titleBar
        x: rows.leftMargin
        y: Math.max(6 * root.pt, ScreenScale.endInset)
        width: parent.width - 2 * x
        height: 30 * root.pt

        RoundIconButton {
            objectName: "settingsBack"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            icon: Qt.resolvedUrl("../icons/chevron.left.svg")
            name: Texts.get("watch_settings_back", "Back")
            onClicked: root.settings.close()
        }
        WatchText {
            objectName: "settingsTitle"
            anchors.centerIn: parent
            width: parent.width - 60 * root.pt
            points: 14
            color: WatchColors.primaryText
            font.weight: Font.DemiBold
            text: Texts.get("watch_settings_title", "Settings")
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
    }

    ListView {
        id: rows
        objectName: "settingsRows"
        anchors.fill: parent
        anchors.topMargin: titleBar.y + titleBar.height + 4 * root.pt
        leftMargin: Math.max(8 * root.pt, ScreenScale.sideInset)
        rightMargin: leftMargin
        bottomMargin: Math.max(6 * root.pt, ScreenScale.endInset)
        spacing: 8 * root.pt
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.settings

        // One delegate for every kind of row, each showing its own part; a note is a switch's
        // row without the switch.
        delegate: Item {
            id: row
            required property int index
            required property string kind
            required property string title
            required property bool on
            required property var options
            required property int chosen
            required property string detail
            readonly property bool isSwitch: kind === "switch"
            readonly property bool isChoice: kind === "choice"

            objectName: isSwitch ? "settingSwitch" : isChoice ? "settingChoice" : "settingNote"
            width: rows.width - rows.leftMargin - rows.rightMargin
            height: (isChoice ? choiceRow.height : switchRow.height) +
                    (settingDetail.visible ? settingDetail.height + 4 * root.pt : 0)

            Rectangle {
                id: switchRow
                visible: !row.isChoice
                width: parent.width
                height: Math.max(34 * root.pt, switchTitle.implicitHeight + 12 * root.pt)
                radius: 10 * root.pt
                color: WatchColors.inputRowFill
                Accessible.role: row.isSwitch ? Accessible.CheckBox : Accessible.StaticText
                Accessible.name: row.title
                Accessible.checked: row.on
                Accessible.onToggleAction: root.settings.toggle(row.index)

                WatchText {
                    id: switchTitle
                    anchors.left: parent.left
                    anchors.leftMargin: 8 * root.pt
                    anchors.right: row.isSwitch ? knobTrack.left : parent.right
                    anchors.rightMargin: (row.isSwitch ? 6 : 8) * root.pt
                    anchors.verticalCenter: parent.verticalCenter
                    points: 12
                    color: WatchColors.primaryText
                    font.weight: Font.DemiBold
                    text: row.title
                    wrapMode: Text.Wrap
                }
                Rectangle {
                    id: knobTrack
                    visible: row.isSwitch
                    anchors.right: parent.right
                    anchors.rightMargin: 8 * root.pt
                    anchors.verticalCenter: parent.verticalCenter
                    width: 30 * root.pt
                    height: 18 * root.pt
                    radius: height / 2
                    color: row.on ? WatchColors.green : WatchColors.neutralButtonFill
                    Rectangle {
                        x: row.on ? parent.width - width - 2 * root.pt : 2 * root.pt
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.height - 4 * root.pt
                        height: width
                        radius: width / 2
                        color: "white"
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: row.isSwitch
                    onClicked: root.settings.toggle(row.index)
                }
            }

            // What the setting means, under it.
            WatchText {
                id: settingDetail
                objectName: "settingDetail"
                visible: row.detail !== ""
                y: (row.isChoice ? choiceRow.height : switchRow.height) + 4 * root.pt
                x: 8 * root.pt
                width: parent.width - 16 * root.pt
                points: 10
                color: WatchColors.secondaryText
                text: row.detail
                wrapMode: Text.Wrap
            }

            Column {
                id: choiceRow
                visible: row.isChoice
                width: parent.width
                spacing: 4 * root.pt

                WatchText {
                    x: 8 * root.pt
                    width: parent.width - 2 * x
                    points: 12
                    color: WatchColors.primaryText
                    font.weight: Font.DemiBold
                    text: row.title
                    wrapMode: Text.Wrap
                }
                Row {
                    spacing: 3 * root.pt
                    Repeater {
                        model: row.isChoice ? row.options : []
                        Rectangle {
                            id: option
                            required property int index
                            required property string modelData
                            readonly property bool chosen: row.chosen === index
                            objectName: "settingOption"
                            width: (choiceRow.width - 2 * 3 * root.pt) / 3
                            height: 26 * root.pt
                            radius: height / 2
                            color: chosen ? WatchColors.green : WatchColors.inputRowFill
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: modelData
                            Accessible.checked: chosen
                            Accessible.onPressAction: root.settings.choose(row.index, index)

                            WatchText {
                                anchors.fill: parent
                                anchors.margins: 2 * root.pt
                                points: 10
                                color: WatchColors.primaryText
                                font.weight: Font.DemiBold
                                text: option.modelData
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 7 * root.pt
                                elide: Text.ElideRight
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: root.settings.choose(row.index, option.index)
                            }
                        }
                    }
                }
            }
        }
    }
}
