// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/ChatHistory.h"
#include "speech/Dictation.h"
#include "speech/RecordingTranscriber.h"
#include "speech/SpeechOutput.h"
#include "ui/chat/ShownScreens.h"
#include "ui/start/SignInStarter.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QJSEngine;
class QQmlEngine;

namespace account {
class LoginCheckManager;
}
namespace config {
class LocalizationManager;
class SettingsManager;
} // namespace config
namespace limits {
class LimitManager;
}
namespace phonelink {
class WatchConnectionManager;
}

namespace app {

// How the application makes the managers that talk to the outside world; tests hand in
// managers that fetch from their own servers or use their own phone link.
struct ManagerFactory {
    std::function<std::unique_ptr<config::SettingsManager>()> settings;
    std::function<std::unique_ptr<config::LocalizationManager>()> localization;
    std::function<std::unique_ptr<phonelink::WatchConnectionManager>()> watchConnection;
    // Where dictation hears the user; without it the text-entry sheet only types.
    std::function<std::unique_ptr<speech::AudioSource>()> audioSource;
    // Where past chats are kept; without it nothing is.
    std::function<std::unique_ptr<history::ChatHistory>()> chatHistory;
    // The voice that reads answers aloud; without it, reading is not available.
    std::function<std::unique_ptr<speech::SpeechOutput>()> voice;

    // The managers of the running product.
    static ManagerFactory standard();
};

// The application object: owns the five shared managers for the life of the process and
// chooses the root screen. The chat screen replaces the start screen at the first moment
// the user is signed in and both the settings and the texts are loaded; since none of the
// three flags is ever reset, that happens once.
class ParlovaApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool chatScreenShown READ chatScreenShown NOTIFY chatScreenShownChanged)
    Q_PROPERTY(speech::Dictation* dictation READ dictation CONSTANT)
    Q_PROPERTY(speech::RecordingTranscriber* transcriber READ transcriber CONSTANT)
    Q_PROPERTY(speech::SpeechOutput* voice READ voice CONSTANT)
    Q_PROPERTY(ui::SignInStarter* signIn READ signIn CONSTANT)
    Q_PROPERTY(ui::ShownScreens* shownScreens READ shownScreens CONSTANT)
    Q_PROPERTY(history::ChatHistory* chatHistory READ chatHistory CONSTANT)

public:
    // Creates the settings manager, then the localization manager; both start loading.
    // Not default-constructible, so QML takes the application's instance through create().
    explicit ParlovaApp(ManagerFactory factory, QObject* parent = nullptr);
    ~ParlovaApp() override;

    // The application object of this process, while one exists.
    static ParlovaApp* current();
    // For QML: the current application object, owned by C++.
    static ParlovaApp* create(QQmlEngine*, QJSEngine*);

    // Creates the login, limit and phone-link managers the first time the scene is built.
    void buildScene();

    bool chatScreenShown() const { return chatScreenShown_; }
    // The chat screen opens the text-entry sheet listening as soon as it shows, or at once
    // when it shows already; a sheet that is open already is left as it is, words and all.
    void listenOnChatScreen();

    account::LoginCheckManager* loginCheckManager() const { return loginCheckManager_.get(); }
    config::LocalizationManager* localizationManager() const { return localizationManager_.get(); }
    config::SettingsManager* settingsManager() const { return settingsManager_.get(); }
    limits::LimitManager* limitManager() const { return limitManager_.get(); }
    phonelink::WatchConnectionManager* watchConnectionManager() const {
        return watchConnectionManager_.get();
    }
    // Offline English dictation from the factory's audio source; null without one.
    speech::Dictation* dictation() const { return dictation_.get(); }
    // Transcription of dictation's recordings by the chat service: offered when the settings
    // say so, used when the user allows it (its `allowed`, for the settings screen).
    speech::RecordingTranscriber* transcriber() const { return transcriber_; }
    // The factory's voice; null without one.
    speech::SpeechOutput* voice() const { return voice_.get(); }
    // What the start screen signs in with.
    ui::SignInStarter* signIn() const { return signIn_; }
    // The state objects of the screens the window shows, as the window publishes them.
    ui::ShownScreens* shownScreens() const { return shownScreens_; }
    // The past chats of this user; null when the factory keeps none.
    history::ChatHistory* chatHistory() const { return chatHistory_.get(); }

signals:
    void chatScreenShownChanged();

private:
    void chooseRoot();
    void listenIfReady();

    ManagerFactory factory_;
    // In this order, so that the limit manager goes before the two managers it refers to.
    std::unique_ptr<account::LoginCheckManager> loginCheckManager_;
    std::unique_ptr<config::LocalizationManager> localizationManager_;
    std::unique_ptr<config::SettingsManager> settingsManager_;
    std::unique_ptr<limits::LimitManager> limitManager_;
    std::unique_ptr<phonelink::WatchConnectionManager> watchConnectionManager_;
    std::unique_ptr<speech::Dictation> dictation_;
    std::unique_ptr<history::ChatHistory> chatHistory_;
    speech::RecordingTranscriber* transcriber_;
    std::unique_ptr<speech::SpeechOutput> voice_;
    ui::SignInStarter* signIn_;
    ui::ShownScreens* shownScreens_;
    bool chatScreenShown_ = false;
    bool listenPending_ = false;
};

} // namespace app
