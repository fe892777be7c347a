// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common
import Parlova.Ui.Conversation

// The picture of an image answer at the offered width, keeping its aspect (a tall one at most
// twice as tall as wide); a quiet box while it loads; a short notice with the reason when it
// cannot be shown.
Item {
    id: root

    // The message's decoded picture, absent until it is loaded.
    property var image
    // Why it cannot be shown; empty while it loads and once shown.
    property string error
    property string unavailableText
    // The accessible name of the picture.
    property string accessibleName
    readonly property real pt: ScreenScale.pt
    readonly property bool failed: error !== ""
    readonly property bool shown: !failed && picture.implicitWidth > 0

    implicitHeight: failed ? notice.implicitHeight : shown ? picture.height : 0.75 * width

    PictureView {
        id: picture
        objectName: "picture"
        readonly property real aspect: implicitWidth > 0 ? implicitHeight / implicitWidth : 1

        visible: root.shown
        image: root.image
        width: Math.min(root.width, 2 * root.width / picture.aspect)
        height: picture.width * picture.aspect
        Accessible.role: Accessible.Graphic
        Accessible.name: root.accessibleName
    }

    Rectangle {
        objectName: "pictureLoading"
        visible: !root.failed && !root.shown
        width: root.width
        height: root.implicitHeight
        radius: 6 * root.pt
        color: WatchColors.inputRowFill
    }

    Column {
        id: notice
        objectName: "pictureUnavailable"
        visible: root.failed
        width: root.width
        spacing: 2 * root.pt

        WatchText {
            objectName: "pictureUnavailableText"
            width: parent.width
            points: 12
            text: root.unavailableText
            wrapMode: Text.Wrap
            color: "white"
        }
        WatchText {
            objectName: "pictureFailure"
            width: parent.width
            points: 10
            text: root.error
            wrapMode: Text.Wrap
            // The secondary gray would vanish on the bubble's gray.
            color: Qt.rgba(1, 1, 1, 0.7)
        }
    }
}
