// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ParlovaApp.h"

#include "account/AuthToken.h"
#include "account/LoginCheckManager.h"
#include "app/SignIn.h"
#include "app/SignInRenewal.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "devices/MicrophoneSource.h"
#include "devices/ServiceVoice.h"
#include "devices/SpeechSynthesizer.h"
#include "limits/LimitManager.h"
#include "phonelink/WatchConnectionManager.h"
#include "speech/Dictation.h"
#include "speech/PocketSphinxRecognizer.h"
#include "ui/chat/ParlovaScreen.h"

#include <QJSEngine>

namespace app {

namespace {
// Wires the managers together and decides when the chat screen takes over. The constructor makes
// what can start before there is a scene, buildScene adds the login, limit and phone-link
// managers, and the sign-in, settings and localization signals all lead to chooseRoot. A request
// to listen waits in a flag until a chat screen with a presenter exists. This pointer lets static
// callers and QML reach the application object.
ParlovaApp* currentApp = nullptr;
}

ManagerFactory ManagerFactory::standard() {
    return {
        [] { return std::make_unique<config::SettingsManager>(); },
        [] { return std::make_unique<config::LocalizationManager>(); },
        [] { return std::make_unique<phonelink::WatchConnectionManager>(); },
        [] { return std::make_unique<devices::MicrophoneSource>(); },
        [] { return std::make_unique<history::ChatHistory>(history::ChatHistory::defaultFile()); },
        [] {
            // The token reader is handed over as a function, not as a token, because the token is
            // loaded asynchronously and may not be there yet.
            return std::make_unique<devices::ServiceVoice>(
                std::make_unique<devices::SpeechSynthesizer>(), account::readAuthToken,
                devices::SpeechSynthesizer::hasSoundOutput);
        },
    };
}

ParlovaApp::ParlovaApp(ManagerFactory factory, QObject* parent)
    : QObject(parent), factory_(std::move(factory)),
      transcriber_(new speech::RecordingTranscriber(account::readAuthToken, this)),
      signIn_(new SignInRuns(this)), shownScreens_(new ui::ShownScreens(this)) {
    settingsManager_ = factory_.settings();
    localizationManager_ = factory_.localization();
    // This can fire before buildScene has run; chooseRoot then finds no login manager and leaves
    // the start screen in place.
    connect(settingsManager_.get(), &config::SettingsManager::settingsLoadedChanged, this,
            &ParlovaApp::chooseRoot);
    connect(localizationManager_.get(), &config::LocalizationManager::localizationLoadedChanged,
            this, &ParlovaApp::chooseRoot);
    connect(settingsManager_.get(), &config::SettingsManager::settingsModelChanged, this, [this] {
        const std::optional<config::SettingsModel>& settings = settingsManager_->settingsModel();
        const config::SettingsListModel* list = settings ? settings->list.get() : nullptr;
        // Absent settings, an absent list and an absent value all count as off.
        transcriber_->setOnDevice(list && list->transcriptionOnDevice.value_or(false));
        transcriber_->setOffered(list && list->transcription.value_or(false));
        // The cast gives null for a different kind of voice and for no voice, so only a
        // ServiceVoice is told its languages.
        if (auto* voice = qobject_cast<devices::ServiceVoice*>(voice_.get()))
            voice->setLanguages(list ? list->speechSynthesis.value_or(QStringList())
                                     : QStringList());
    });
    if (factory_.audioSource)
        dictation_ = std::make_unique<speech::Dictation>(
            factory_.audioSource, [] { return std::make_unique<speech::PocketSphinxRecognizer>(); },
            QStringLiteral("en"));
    connect(shownScreens_, &ui::ShownScreens::chatChanged, this, &ParlovaApp::listenIfReady);
    if (factory_.chatHistory)
        chatHistory_ = factory_.chatHistory();
    if (factory_.voice)
        voice_ = factory_.voice();
    currentApp = this;
}

ParlovaApp::~ParlovaApp() {
    // Only the object that is current clears the pointer, so destroying an older one leaves a
    // newer one reachable.
    if (currentApp == this)
        currentApp = nullptr;
}

ParlovaApp* ParlovaApp::current() {
    return currentApp;
}

ParlovaApp* ParlovaApp::create(QQmlEngine*, QJSEngine*) {
    // Without this the QML engine would own the singleton it gets from create and delete it along
    // with itself, although C++ owns the object.
    if (currentApp)
        QJSEngine::setObjectOwnership(currentApp, QJSEngine::CppOwnership);
    return currentApp;
}

void ParlovaApp::buildScene() {
    // The login manager doubles as the mark that the scene is built, so a repeated call cannot
    // replace managers others refer to.
    if (loginCheckManager_)
        return;
    loginCheckManager_ = std::make_unique<account::LoginCheckManager>();
    limitManager_ =
        std::make_unique<limits::LimitManager>(*settingsManager_, *localizationManager_);
    watchConnectionManager_ = factory_.watchConnection();
    connect(loginCheckManager_.get(), &account::LoginCheckManager::isLoggedInChanged, this,
            &ParlovaApp::chooseRoot);
    // Owned by this object as its parent. The callback dereferences the phone-link, login and
    // localization managers, so all three must exist before this point.
    new SignInRenewal(
        *shownScreens_,
        [this] {
            renewSignIn({*watchConnectionManager_, *loginCheckManager_, *localizationManager_});
        },
        this);
    chooseRoot();
}

void ParlovaApp::chooseRoot() {
    // Read in this order, stopping at the first flag that is false.
    const bool ready = loginCheckManager_ && loginCheckManager_->isLoggedIn() &&
                       localizationManager_->localizationLoaded() &&
                       settingsManager_->settingsLoaded();
    // With settings and texts loaded but no sign-in, ready is still false and nothing is emitted;
    // the sign-in then makes it true and the signal goes out once.
    if (ready == chatScreenShown_)
        return;
    chatScreenShown_ = ready;
    emit chatScreenShownChanged();
}

void ParlovaApp::listenOnChatScreen() {
    listenPending_ = true;
    listenIfReady();
}

void ParlovaApp::listenIfReady() {
    ui::ParlovaScreen* chat = shownScreens_->chat();
    // The request stays pending here, and the next chatChanged tries again.
    if (!listenPending_ || !chat || !chat->presenter())
        return;
    // Cleared before speak, so a chatChanged raised from within it cannot start listening a second
    // time. When a sheet is already open the request is dropped, not kept for later.
    listenPending_ = false;
    if (!chat->presenter()->presented())
        chat->speak();
}

} // namespace app
