// SPDX-License-Identifier: GPL-3.0-or-later
pragma ComponentBehavior: Bound
import QtQuick
import Qt.labs.qmlmodels
import Parlova.Ui

// The Settings screen over the chat screen: its title with a way back, then one row per
// setting, a switch or a choice of a few options. What a row shows and does comes from its
// SettingsScreen.
Rectangle {
    id: root

    required property SettingsScreen settings
    readonly property real pt: ScreenScale.pt

    color: WatchColors.background

    ListView {
        id: rows
        objectName: "settingsRows"
        anchors.fill: parent
        leftMargin: Math.max(8 * root.pt, ScreenScale.sideInset)
        rightMargin: leftMargin
        topMargin: Math.max(6 * root.pt, ScreenScale.endInset)
        bottomMargin: topMargin
        spacing: 8 * root.pt
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.settings

        header: Item {
            width: rows.width - rows.leftMargin - rows.rightMargin
            height: 30 * root.pt

            RoundIconButton {
                objectName: "settingsBack"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                icon: Qt.resolvedUrl("../icons/chevron.left.svg")
                name: root.settings.backTitle.text
                onClicked: root.settings.close()
            }
            WatchText {
                objectName: "settingsTitle"
                anchors.centerIn: parent
                width: parent.width - 60 * root.pt
                points: 14
                color: WatchColors.primaryText
                font.weight: Font.DemiBold
                text: root.settings.title.text
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
            }
        }

        delegate: DelegateChooser {
            role: "kind"

            DelegateChoice {
                roleValue: "switch"
                Rectangle {
                    id: switchRow
                    required property int index
                    required property string title
                    required property bool on
                    objectName: "settingSwitch"
                    width: rows.width - rows.leftMargin - rows.rightMargin
                    height: Math.max(34 * root.pt, switchTitle.implicitHeight + 12 * root.pt)
                    radius: 10 * root.pt
                    color: WatchColors.inputRowFill
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: title
                    Accessible.checked: on
                    Accessible.onToggleAction: root.settings.toggle(index)

                    WatchText {
                        id: switchTitle
                        anchors.left: parent.left
                        anchors.leftMargin: 8 * root.pt
                        anchors.right: knobTrack.left
                        anchors.rightMargin: 6 * root.pt
                        anchors.verticalCenter: parent.verticalCenter
                        points: 12
                        color: WatchColors.primaryText
                        font.weight: Font.DemiBold
                        text: switchRow.title
                        wrapMode: Text.Wrap
                    }
                    Rectangle {
                        id: knobTrack
                        anchors.right: parent.right
                        anchors.rightMargin: 8 * root.pt
                        anchors.verticalCenter: parent.verticalCenter
                        width: 30 * root.pt
                        height: 18 * root.pt
                        radius: height / 2
                        color: switchRow.on ? WatchColors.green : WatchColors.neutralButtonFill
                        Rectangle {
                            x: switchRow.on ? parent.width - width - 2 * root.pt : 2 * root.pt
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.height - 4 * root.pt
                            height: width
                            radius: width / 2
                            color: "white"
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.settings.toggle(switchRow.index)
                    }
                }
            }
            DelegateChoice {
                roleValue: "choice"
                Column {
                    id: choiceRow
                    required property int index
                    required property string title
                    required property var options
                    required property int chosen
                    objectName: "settingChoice"
                    width: rows.width - rows.leftMargin - rows.rightMargin
                    spacing: 4 * root.pt

                    WatchText {
                        x: 8 * root.pt
                        width: parent.width - 2 * x
                        points: 12
                        color: WatchColors.primaryText
                        font.weight: Font.DemiBold
                        text: choiceRow.title
                        wrapMode: Text.Wrap
                    }
                    Row {
                        spacing: 3 * root.pt
                        Repeater {
                            model: choiceRow.options
                            Rectangle {
                                id: option
                                required property int index
                                required property string modelData
                                objectName: "settingOption"
                                readonly property bool chosen: choiceRow.chosen === index
                                width: (choiceRow.width - 2 * 3 * root.pt) / 3
                                height: 26 * root.pt
                                radius: height / 2
                                color: chosen ? WatchColors.green : WatchColors.inputRowFill
                                Accessible.role: Accessible.RadioButton
                                Accessible.name: modelData
                                Accessible.checked: chosen
                                Accessible.onPressAction: root.settings.choose(choiceRow.index, index)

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
                                    onClicked: root.settings.choose(choiceRow.index, option.index)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
