// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common
import Parlova.Ui.Start

// The start screen's alert for what the start is missing: the phone or the chat service.
WatchAlert {
    property SplashScreen screen

    objectName: "connectionAlert"
    title: screen ? screen.connectionAlertTitle.text : ""
    message: screen ? screen.connectionAlertMessage : ""
    buttonText: screen ? screen.connectionAlertButton.text : ""
    onButtonPressed: screen.pressConnectionAlertButton()
}
