// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui
import Parlova.App

// The start screen: the logo in the middle while the watch waits for the phone and signs
// in, and the connection alert when the phone cannot be reached.
Item {
    id: root

    required property LoginCheckManager loginCheckManager
    required property LocalizationManager localizationManager
    required property SettingsManager settingsManager
    required property LimitManager limitManager
    required property WatchConnectionManager watchConnectionManager
    readonly property SplashScreen screen: splashState

    SplashScreen {
        id: splashState
        loginCheckManager: root.loginCheckManager
        localizationManager: root.localizationManager
        settingsManager: root.settingsManager
        limitManager: root.limitManager
        watchConnectionManager: root.watchConnectionManager
    }

    Component.onCompleted: splashState.appear()

    AppLogo {
        objectName: "splashLogo"
        anchors.centerIn: parent
    }

    // Loaded only while shown: the alert's controls are not needed for the first frame.
    Loader {
        anchors.fill: parent
        active: splashState.showConnectionAlert
        source: Qt.resolvedUrl("ConnectionAlert.qml")
        onLoaded: item.screen = splashState
    }
}
