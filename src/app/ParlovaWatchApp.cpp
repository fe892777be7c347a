// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ParlovaWatchApp.h"

#include "account/LoginCheckManager.h"
#include "app/MicrophoneSource.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "limits/LimitManager.h"
#include "phonelink/WatchConnectionManager.h"
#include "speech/Dictation.h"
#include "speech/PocketSphinxRecognizer.h"

#include <QJSEngine>

namespace app {

namespace {
// Runs the application object from start-up to the chat screen. Construction creates the settings
// and localization managers and, given an audio source, the dictation; buildScene() adds the rest
// and must come after, since the limit manager takes references to the first two. Each change of a
// login, settings or localization flag calls chooseRoot(), which works out the root screen again
// from all three. The pointer below is set by the constructor and cleared by the destructor.
Parlova_Watch_Watch_AppApp* currentApp = nullptr;
}

ManagerFactory ManagerFactory::standard() {
    // Filled by position, so a new field in ManagerFactory needs its entry at the same place here.
    return {
        [] { return std::make_unique<config::SettingsManager>(); },
        [] { return std::make_unique<config::LocalizationManager>(); },
        [] { return std::make_unique<phonelink::WatchConnectionManager>(); },
        [] { return std::make_unique<MicrophoneSource>(); },
    };
}

Parlova_Watch_Watch_AppApp::Parlova_Watch_Watch_AppApp(ManagerFactory factory, QObject* parent)
    : QObject(parent), factory_(std::move(factory)) {
    settingsManager_ = factory_.settings();
    localizationManager_ = factory_.localization();
    connect(settingsManager_.get(), &config::SettingsManager::settingsLoadedChanged, this,
            &Parlova_Watch_Watch_AppApp::chooseRoot);
    connect(localizationManager_.get(), &config::LocalizationManager::localizationLoadedChanged,
            this, &Parlova_Watch_Watch_AppApp::chooseRoot);
    // An empty audioSource leaves dictation_ null, so callers of dictation() must check it.
    if (factory_.audioSource)
        dictation_ = std::make_unique<speech::Dictation>(
            factory_.audioSource, [] { return std::make_unique<speech::PocketSphinxRecognizer>(); },
            QStringLiteral("en"));
    currentApp = this;
}

Parlova_Watch_Watch_AppApp::~Parlova_Watch_Watch_AppApp() {
    // With objects A and then B built, destroying A leaves the pointer on B.
    if (currentApp == this)
        currentApp = nullptr;
}

Parlova_Watch_Watch_AppApp* Parlova_Watch_Watch_AppApp::current() {
    return currentApp;
}

Parlova_Watch_Watch_AppApp* Parlova_Watch_Watch_AppApp::create(QQmlEngine*, QJSEngine*) {
    // Keeps the QML engine from deleting an object that C++ owns. With no application object, QML
    // gets null.
    if (currentApp)
        QJSEngine::setObjectOwnership(currentApp, QJSEngine::CppOwnership);
    return currentApp;
}

void Parlova_Watch_Watch_AppApp::buildScene() {
    // A repeated call returns here, so the managers are not replaced under pointers already handed
    // out.
    if (loginCheckManager_)
        return;
    loginCheckManager_ = std::make_unique<account::LoginCheckManager>();
    limitManager_ =
        std::make_unique<limits::LimitManager>(*settingsManager_, *localizationManager_);
    watchConnectionManager_ = factory_.watchConnection();
    connect(loginCheckManager_.get(), &account::LoginCheckManager::isLoggedInChanged, this,
            &Parlova_Watch_Watch_AppApp::chooseRoot);
    chooseRoot();
}

void Parlova_Watch_Watch_AppApp::chooseRoot() {
    // Read in this order, stopping at the first flag that is false.
    const bool ready = loginCheckManager_ && loginCheckManager_->isLoggedIn() &&
                       localizationManager_->localizationLoaded() &&
                       settingsManager_->settingsLoaded();
    if (ready == chatScreenShown_)
        return;
    // Stored before the signal, so a slot reading chatScreenShown() gets the new value.
    chatScreenShown_ = ready;
    emit chatScreenShownChanged();
}

} // namespace app
