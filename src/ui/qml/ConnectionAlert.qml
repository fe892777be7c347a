// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui

// The start screen's alert for a phone that cannot be reached.
WatchAlert {
    property SplashScreen screen

    objectName: "connectionAlert"
    title: screen ? screen.connectionAlertTitle.text : ""
    message: screen ? screen.connectionAlertMessage.text : ""
    buttonText: screen ? screen.connectionAlertButton.text : ""
    onButtonPressed: screen.pressConnectionAlertButton()
}
