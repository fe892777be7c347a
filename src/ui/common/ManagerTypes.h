// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "account/LoginCheckManager.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "history/ChatHistory.h"
#include "limits/LimitManager.h"
#include "phonelink/WatchConnectionManager.h"
#include "speech/Dictation.h"
#include "speech/RecordingTranscriber.h"
#include "speech/SpeechOutput.h"

#include <QtQml/qqml.h>

// The managers the screens take, named for QML so the views' properties carry their real
// types. Their classes live in libraries without QML, hence the foreign registrations; the
// application or a test hands in the instances, so QML never makes one. The start screen's
// two are named here too: Parlova.App registers every manager class as its shared singleton,
// and qmllint keeps one entry per class and module.
namespace ui::qml {

struct LoginCheckManagerType {
    Q_GADGET
    QML_FOREIGN(account::LoginCheckManager)
    QML_NAMED_ELEMENT(LoginCheckManager)
    QML_UNCREATABLE("Owned by the application")
};

struct LocalizationManagerType {
    Q_GADGET
    QML_FOREIGN(config::LocalizationManager)
    QML_NAMED_ELEMENT(LocalizationManager)
    QML_UNCREATABLE("Owned by the application")
};

struct SettingsManagerType {
    Q_GADGET
    QML_FOREIGN(config::SettingsManager)
    QML_NAMED_ELEMENT(SettingsManager)
    QML_UNCREATABLE("Owned by the application")
};

struct LimitManagerType {
    Q_GADGET
    QML_FOREIGN(limits::LimitManager)
    QML_NAMED_ELEMENT(LimitManager)
    QML_UNCREATABLE("Owned by the application")
};

struct WatchConnectionManagerType {
    Q_GADGET
    QML_FOREIGN(phonelink::WatchConnectionManager)
    QML_NAMED_ELEMENT(WatchConnectionManager)
    QML_UNCREATABLE("Owned by the application")
};

// The application's dictation, which the text-entry sheet listens with.
struct DictationType {
    Q_GADGET
    QML_FOREIGN(speech::Dictation)
    QML_NAMED_ELEMENT(Dictation)
    QML_UNCREATABLE("Owned by the application")
};

// The watch's past chats, which the chat screen keeps its conversations in.
struct ChatHistoryType {
    Q_GADGET
    QML_FOREIGN(history::ChatHistory)
    QML_NAMED_ELEMENT(ChatHistory)
    QML_UNCREATABLE("Owned by the application")
};

// Transcription of dictation's recordings by the chat service, and the user's choice of it.
struct RecordingTranscriberType {
    Q_GADGET
    QML_FOREIGN(speech::RecordingTranscriber)
    QML_NAMED_ELEMENT(RecordingTranscriber)
    QML_UNCREATABLE("Owned by the application")
};

// The application's voice, which reads answers aloud.
struct SpeechOutputType {
    Q_GADGET
    QML_FOREIGN(speech::SpeechOutput)
    QML_NAMED_ELEMENT(SpeechOutput)
    QML_UNCREATABLE("Owned by the application")
};

} // namespace ui::qml
