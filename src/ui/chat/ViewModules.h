// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtQml/qqmlextensionplugin.h>

// The interface's QML modules, linked statically (parlova_ui_views). A program that shows the
// chat screen includes this in one of its files, so that each module's plugin stays in the
// program and the engine finds it.
Q_IMPORT_QML_PLUGIN(Parlova_Ui_CommonPlugin)
Q_IMPORT_QML_PLUGIN(Parlova_Ui_MarkdownPlugin)
Q_IMPORT_QML_PLUGIN(Parlova_Ui_ConversationPlugin)
Q_IMPORT_QML_PLUGIN(Parlova_Ui_EntryPlugin)
Q_IMPORT_QML_PLUGIN(Parlova_Ui_ReadAloudPlugin)
Q_IMPORT_QML_PLUGIN(Parlova_Ui_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(Parlova_Ui_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Parlova_Ui_StartPlugin)
Q_IMPORT_QML_PLUGIN(Parlova_Ui_ChatPlugin)
