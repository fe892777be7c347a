// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common
import Parlova.Ui.Start

// The start screen's alert for what the start is missing: the phone or the chat service.
WatchAlert {
    property SplashScreen screen

    objectName: "connectionAlert"
    title: Texts.get("watch_ios_connection_error_title", "Connection Error")
    message: screen ? screen.connectionAlertMessage : ""
    buttonText: Texts.get("watch_connection_try_again_button", "Try Again")
    onButtonPressed: screen.pressConnectionAlertButton()
}
