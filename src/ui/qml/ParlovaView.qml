import QtQuick
import QtQuick.Controls.Basic
import Parlova.Ui

// The chat screen: the welcome layout until the first prompt, then the conversation.
// Everything it shows comes from its ParlovaScreen; taps go back to it.
Item {
    id: root

    required property QtObject settingsManager
    required property QtObject localizationManager
    required property QtObject limitManager
    property TextEntryPresenter presenter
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

    ParlovaScreen {
        id: screenState
        settingsManager: root.settingsManager
        localizationManager: root.localizationManager
        limitManager: root.limitManager
        presenter: root.presenter
    }

    Column {
        id: welcome
        objectName: "welcomeLayout"
        visible: screenState.welcomeShown
        anchors.centerIn: parent
        width: parent.width - 16 * root.pt
        spacing: 8 * root.pt

        AppLogo {
            objectName: "welcomeLogo"
            anchors.horizontalCenter: parent.horizontalCenter
        }

        Text {
            objectName: "welcomeTitle"
            width: parent.width - 16 * root.pt
            anchors.horizontalCenter: parent.horizontalCenter
            text: screenState.welcomeTitle.text
            textFormat: Text.PlainText
            color: WatchColors.gray
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: WatchFonts.family
            font.weight: Font.DemiBold
            font.pixelSize: 14 * root.pt
        }

        Rectangle {
            objectName: "inputRow"
            width: parent.width
            height: 30 * root.pt
            radius: 10 * root.pt
            color: Qt.rgba(WatchColors.gray.r, WatchColors.gray.g, WatchColors.gray.b, 0.2)

            Text {
                objectName: "inputText"
                anchors.left: parent.left
                anchors.leftMargin: 8 * root.pt
                anchors.right: mic.left
                anchors.rightMargin: 4 * root.pt
                anchors.verticalCenter: parent.verticalCenter
                text: screenState.userInput.length > 0 ? screenState.userInput : screenState.placeholder.text
                textFormat: Text.PlainText
                color: screenState.userInput.length > 0 ? WatchColors.primaryText : WatchColors.gray
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                font.family: WatchFonts.family
                font.weight: Font.DemiBold
                font.pixelSize: 12 * root.pt
            }
            MicSymbol {
                id: mic
                anchors.right: parent.right
                anchors.rightMargin: 8 * root.pt
                anchors.verticalCenter: parent.verticalCenter
            }
            TapHandler {
                onTapped: screenState.send()
            }
        }
    }

    ListView {
        id: conversation
        objectName: "conversation"
        visible: !screenState.welcomeShown
        anchors.fill: parent
        anchors.topMargin: 1 * root.pt
        spacing: 8 * root.pt
        clip: true
        model: screenState.messages
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {
            active: true
        }

        delegate: Loader {
            id: row
            required property string writer
            required property string text
            width: ListView.view.width
            sourceComponent: writer === "user" ? userBubble : assistantBubble

            Component {
                id: userBubble
                UserMessageBox {
                    objectName: "userBubble"
                    message: row.text
                }
            }
            Component {
                id: assistantBubble
                AIMessageBox {
                    objectName: "assistantBubble"
                    message: row.text
                }
            }
        }

        footer: Column {
            width: ListView.view.width
            spacing: 8 * root.pt
            topPadding: conversation.count > 0 ? 8 * root.pt : 0

            LoadingView {
                objectName: "loadingView"
                width: parent.width
                visible: screenState.messageWaiting
            }

            Column {
                objectName: "failureNotice"
                width: parent.width
                visible: screenState.retryOffered
                spacing: 4 * root.pt

                Text {
                    width: parent.width
                    text: screenState.failureNotice.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: WatchColors.gray
                    font.family: WatchFonts.family
                    font.weight: Font.Medium
                    font.pixelSize: 11 * root.pt
                }
                WatchButton {
                    objectName: "retryButton"
                    width: parent.width
                    text: screenState.retryTitle.text
                    fill: Qt.rgba(WatchColors.gray.r, WatchColors.gray.g, WatchColors.gray.b, 0.35)
                    onClicked: screenState.retry()
                }
            }

            Row {
                width: parent.width
                spacing: 8 * root.pt

                WatchButton {
                    objectName: "sendButton"
                    width: (parent.width - parent.spacing) / 2
                    text: screenState.sendTitle.text
                    fill: WatchColors.green
                    onClicked: screenState.send()
                }
                WatchButton {
                    objectName: "clearButton"
                    width: (parent.width - parent.spacing) / 2
                    text: screenState.clearTitle.text
                    fill: WatchColors.red
                    onClicked: screenState.clear()
                }
            }

            Rectangle {
                objectName: "bottomAnchor"
                width: 1 * root.pt
                height: 1 * root.pt
                color: "transparent"
            }
        }

        NumberAnimation {
            id: scrollAnimation
            target: conversation
            property: "contentY"
            duration: 200
            easing.type: Easing.InOutQuad
        }

        // Set by the screen's requests, dropped when the user drags: while set, every growth
        // of the content (laid out after the request) keeps the anchor at the bottom.
        property bool followEnd: false
        onContentHeightChanged: if (followEnd)
            scrollToEnd()
        onHeightChanged: if (followEnd)
            scrollToEnd()
        onOriginYChanged: if (followEnd)
            scrollToEnd()
        onMovementStarted: followEnd = false

        // The end is read from the content's extent, not found with positionViewAtEnd(): that
        // moves the list's origin, so the old position would name another place and the
        // animation would sweep the whole conversation, building every row on its way.
        function scrollToEnd() {
            const to = Math.max(originY, originY + contentHeight - height);
            if (scrollAnimation.running && scrollAnimation.to === to)
                return;
            scrollAnimation.stop();
            scrollAnimation.from = contentY;
            scrollAnimation.to = to;
            scrollAnimation.start();
        }
    }

    Connections {
        target: screenState
        function onScrollToEndRequested() {
            conversation.followEnd = true;
            Qt.callLater(conversation.scrollToEnd);
        }
    }

    WatchAlert {
        objectName: "limitAlert"
        anchors.fill: parent
        visible: screenState.limitAlertPresented
        title: screenState.limitAlertTitle.text
        message: screenState.limitAlertMessage.text
        buttonText: screenState.limitAlertButton.text
        onButtonPressed: screenState.dismissLimitAlert()
    }
}
