// SPDX-License-Identifier: GPL-3.0-or-later
pragma Singleton
import QtQml
import Parlova.Ui.Common

// The lookup of the views: Texts.get(key, English fallback) where a text is shown. Reading
// the revision makes the calling binding follow every load of the texts.
QtObject {
    function get(key: string, fallback: string): string {
        return InterfaceTexts.revision >= 0 ? InterfaceTexts.text(key, fallback) : fallback;
    }
}
