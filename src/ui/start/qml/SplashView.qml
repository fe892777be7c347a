// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common
import Parlova.Ui.Start

// The start screen: the logo in the middle while the watch waits for the phone and signs
// in, and the connection alert when the phone cannot be reached.
Item {
    id: root

    required property LoginCheckManager loginCheckManager
    required property LocalizationManager localizationManager
    required property SettingsManager settingsManager
    required property LimitManager limitManager
    required property WatchConnectionManager watchConnectionManager
    required property SignInStarter signIn
    readonly property SplashScreen screen: splashState

    // The texts this view, the views it holds and the sheet look up. Kept when the view
    // goes: the next screen of the window looks up the same texts.
    Binding {
        target: InterfaceTexts
        property: "manager"
        value: root.localizationManager
        restoreMode: Binding.RestoreNone
    }

    SplashScreen {
        id: splashState
        loginCheckManager: root.loginCheckManager
        localizationManager: root.localizationManager
        settingsManager: root.settingsManager
        limitManager: root.limitManager
        watchConnectionManager: root.watchConnectionManager
        signIn: root.signIn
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
        onLoaded: (item as ConnectionAlert).screen = splashState
    }
}
