import QtQuick
import QtQuick.Window
import Parlova.Ui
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
    }

    Loader {
        objectName: "rootScreen"
        anchors.fill: parent
        focus: true
        sourceComponent: ParlovaApp.chatScreenShown ? chatScreen : startScreen
    }

    Component {
        id: startScreen
        SplashView {
            loginCheckManager: LoginCheckManager
            localizationManager: LocalizationManager
            settingsManager: SettingsManager
            limitManager: LimitManager
            watchConnectionManager: WatchConnectionManager
        }
    }

    Component {
        id: chatScreen
        ParlovaView {
            settingsManager: SettingsManager
            localizationManager: LocalizationManager
            limitManager: LimitManager
            presenter: sheetPresenter
        }
    }

    // Loaded when first presented, then kept: the sheet's controls and keyboard are not
    // needed for the first frame.
    Loader {
        anchors.fill: parent
        z: 10
        active: sheetPresenter.presented || status === Loader.Ready
        source: "qrc:/qt/qml/Parlova/Ui/qml/TextEntrySheet.qml"
        onLoaded: item.presenter = sheetPresenter
    }
}
