// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common

// Text in the watch's typeface, sized in points of the watch screen so it scales with the
// window. Medium unless a view asks for another weight; drawn as written, never as markup.
Text {
    required property real points

    textFormat: Text.PlainText
    font.family: WatchFonts.family
    font.weight: Font.Medium
    font.pixelSize: points * ScreenScale.pt
}
