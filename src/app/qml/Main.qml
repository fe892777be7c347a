// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Window
import Parlova.Ui.Common
import Parlova.Ui.Entry
import Parlova.Ui.Start
import Parlova.Ui.Chat
import Parlova.App

// The watch's one window: the start screen until the chat screen takes over, and the
// text-entry sheet above both.
Window {
    id: window

    width: ScreenScale.baseWidth
    height: ScreenScale.baseHeight
    visible: true
    title: "Parlova"
    color: WatchColors.background

    // The root controller that presents the text-entry sheet for the screens.
    TextEntryPresenter {
        id: sheetPresenter
        objectName: "textEntryPresenter"
        dictation: ParlovaApp.dictation
        transcriber: ParlovaApp.transcriber
        localizationManager: SharedLocalizationManager
        interfaceLanguage: SharedLocalizationManager.currentLanguageCode
        Component.onCompleted: ParlovaApp.shownScreens.sheet = sheetPresenter
    }

    Loader {
        objectName: "rootScreen"
        anchors.fill: parent
        focus: true
        sourceComponent: ParlovaApp.chatScreenShown ? chatScreen : startScreen
        // Set here rather than in the component: qmllint cannot tell which of the window's
        // ids a component sees where a loader makes it.
        onLoaded: {
            const chat = item as ParlovaView;
            if (chat) {
                chat.presenter = sheetPresenter;
                chat.voice = ParlovaApp.voice;
            }
            ParlovaApp.shownScreens.chat = chat ? chat.screen : null;
        }
    }

    Component {
        id: startScreen
        SplashView {
            loginCheckManager: SharedLoginCheckManager
            localizationManager: SharedLocalizationManager
            settingsManager: SharedSettingsManager
            limitManager: SharedLimitManager
            watchConnectionManager: SharedWatchConnectionManager
            signIn: ParlovaApp.signIn
        }
    }

    Component {
        id: chatScreen
        ParlovaView {
            settingsManager: SharedSettingsManager
            localizationManager: SharedLocalizationManager
            limitManager: SharedLimitManager
            chatHistory: ParlovaApp.chatHistory
        }
    }

    // Loaded when first presented, then kept: the sheet's controls and keyboard are not
    // needed for the first frame.
    Loader {
        anchors.fill: parent
        z: 10
        active: sheetPresenter.presented || status === Loader.Ready
        source: "qrc:/qt/qml/Parlova/Ui/Entry/qml/TextEntrySheet.qml"
        onLoaded: (item as TextEntrySheet).presenter = sheetPresenter
    }
}
