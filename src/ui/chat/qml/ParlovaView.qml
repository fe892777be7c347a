// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common
import Parlova.Ui.Entry
import Parlova.Ui.History
import Parlova.Ui.Chat

// The chat screen: the welcome layout until the first prompt, then the conversation.
// Everything it shows comes from its ParlovaScreen; taps go back to it.
Item {
    id: root

    required property SettingsManager settingsManager
    required property LocalizationManager localizationManager
    required property LimitManager limitManager
    property TextEntryPresenter presenter
    // Where the conversations are kept; without one nothing is.
    property ChatHistory chatHistory
    property SpeechOutput voice
    readonly property ParlovaScreen screen: screenState
    readonly property real pt: ScreenScale.pt

    // With a keyboard, Return does what a tap on the input row or on Send does.
    focus: true
    Keys.onReturnPressed: screenState.send()
    Keys.onEnterPressed: screenState.send()

    Connections {
        target: root.presenter
        function onPresentedChanged() {
            if (!root.presenter.presented)
                root.forceActiveFocus();
        }
    }

    // Return goes to this screen again once the history is left.
    Connections {
        target: screenState.history
        function onShownChanged() {
            if (!screenState.history.shown)
                root.forceActiveFocus();
        }
    }

    // The texts this view, the views it holds and the sheet look up. Kept when the view
    // goes: the next screen of the window looks up the same texts.
    Binding {
        target: InterfaceTexts
        property: "manager"
        value: root.localizationManager
        restoreMode: Binding.RestoreNone
    }

    ParlovaScreen {
        id: screenState
        settingsManager: root.settingsManager
        localizationManager: root.localizationManager
        limitManager: root.limitManager
        presenter: root.presenter
        chatHistory: root.chatHistory
        voice: root.voice
        // The view fills the window, so its coordinates are the window's.
        inputRowCentre: Qt.point(welcome.x + inputRow.x + inputRow.width / 2,
                                 welcome.y + inputRow.y + inputRow.height / 2)
        historyControlCentre: Qt.point(welcome.x + welcomeControls.x + welcomeHistory.x
                                       + welcomeHistory.width / 2,
                                       welcome.y + welcomeControls.y + welcomeHistory.y
                                       + welcomeHistory.height / 2)
    }

    Column {
        id: welcome
        objectName: "welcomeLayout"
        visible: screenState.welcomeShown
        anchors.centerIn: parent
        width: parent.width - 2 * Math.max(8 * root.pt, ScreenScale.sideInset)
        spacing: 8 * root.pt

        // The screen's secondary controls: History at the left, Settings at the right.
        Item {
            id: welcomeControls
            width: parent.width
            height: Math.max(welcomeHistory.height, 24 * root.pt)

            HistoryControl {
                id: welcomeHistory
                objectName: "welcomeHistoryControl"
                anchors.verticalCenter: parent.verticalCenter
                label: Texts.get("history", "History")
                onClicked: screenState.showHistory()
            }
            RoundIconButton {
                objectName: "welcomeSettingsButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                icon: Qt.resolvedUrl("../icons/gear.svg")
                name: Texts.get("watch_settings_title", "Settings")
                onClicked: screenState.settings.open()
            }
        }

        AppLogo {
            objectName: "welcomeLogo"
            anchors.horizontalCenter: parent.horizontalCenter
        }

        WatchText {
            objectName: "welcomeTitle"
            width: parent.width - 16 * root.pt
            anchors.horizontalCenter: parent.horizontalCenter
            points: 14
            font.weight: Font.DemiBold
            text: Texts.get("watch_main_title", "Type below to get answers")
            color: WatchColors.secondaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        Rectangle {
            id: inputRow
            objectName: "inputRow"
            width: parent.width
            height: 30 * root.pt
            radius: 10 * root.pt
            color: WatchColors.inputRowFill

            WatchText {
                objectName: "inputText"
                anchors.left: parent.left
                anchors.leftMargin: 8 * root.pt
                anchors.right: mic.left
                anchors.rightMargin: 4 * root.pt
                anchors.verticalCenter: parent.verticalCenter
                points: 12
                font.weight: Font.DemiBold
                text: screenState.userInput.length > 0
                      ? screenState.userInput : Texts.get("watch_type_here", "Type here...")
                color: screenState.userInput.length > 0 ? WatchColors.primaryText : WatchColors.secondaryText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
            }
            MicSymbol {
                id: mic
                anchors.right: parent.right
                anchors.rightMargin: 8 * root.pt
                anchors.verticalCenter: parent.verticalCenter
            }
            TapHandler {
                onTapped: screenState.speak()
            }
        }
    }

    Conversation {
        objectName: "conversation"
        visible: !screenState.welcomeShown
        anchors.fill: parent
        anchors.topMargin: 1 * root.pt
        screen: screenState
    }

    // A swipe from the left edge opens the history.
    MouseArea {
        objectName: "historyEdge"
        property real startX: 0
        width: Math.max(6 * root.pt, ScreenScale.sideInset)
        height: parent.height
        onPressed: mouse => startX = mouse.x
        onPositionChanged: mouse => {
            if (mouse.x - startX > 30 * root.pt)
                screenState.showHistory();
        }
    }

    HistoryView {
        objectName: "historyScreen"
        anchors.fill: parent
        visible: screenState.history.shown
        screen: screenState.history
    }

    // While an answer is read, any tap means the user is here: the sheet does not open by
    // itself when the reading ends.
    PressWatcher {
        onPressed: screenState.readAloud.endTalkMode()
    }

    // Made while shown only; the screen is handed in before the view's bindings first run.
    Loader {
        readonly property bool shown: screenState.settings.shown

        objectName: "settingsScreen"
        anchors.fill: parent
        z: 5
        onShownChanged: if (shown)
            setSource("qrc:/qt/qml/Parlova/Ui/Settings/qml/SettingsView.qml", {
                          "settings": screenState.settings
                      })
        else
            source = ""
    }

    WatchAlert {
        objectName: "limitAlert"
        anchors.fill: parent
        visible: screenState.limitAlertPresented
        title: Texts.get("watch_limit_error_title", "Error")
        message: Texts.get("watch_limit_error_message", "Limit Reached")
        buttonText: Texts.get("watch_limit_error_button", "Tamam")
        onButtonPressed: screenState.dismissLimitAlert()
    }
}
