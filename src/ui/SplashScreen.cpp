// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SplashScreen.h"

#include "account/LoginCheckManager.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "limits/LimitManager.h"
#include "phonelink/WatchConnectionManager.h"
#include "platform/OwnedCallback.h"
#include "platform/Scheduler.h"

namespace ui {

// Runs the start screen: it loads the settings, asks for a sign-in after a delay and raises the
// connection alert when the phone is needed. The managers are optional, so a step runs only when
// those it needs are set. Both the delayed sign-in and the one from the alert's button can bring
// the alert back through the same callback.
SplashScreen::SplashScreen(QObject* parent)
    : QObject(parent),
      alertTitle_(new LocalizedText(QStringLiteral("watch_ios_connection_error_title"),
                                    QStringLiteral("Connection Error"), this)),
      alertMessage_(new LocalizedText(QStringLiteral("watch_ios_connection_error_message"),
                                      QStringLiteral("Cant connect to iPhone"), this)),
      alertButton_(new LocalizedText(QStringLiteral("watch_ios_connection_error_button"),
                                     QStringLiteral("Ok"), this)) {}

void SplashScreen::setLocalizationManager(config::LocalizationManager* manager) {
    if (localizationManager_ == manager)
        return;
    localizationManager_ = manager;
    for (LocalizedText* text : {alertTitle_, alertMessage_, alertButton_})
        text->setLocalizationManager(manager);
    emit managersChanged();
}

void SplashScreen::appear() {
    phonelink::WatchConnectionManager::printPhoneLogs();
    if (watchConnectionManager_)
        watchConnectionManager_->startConnectionWait();
    if (settingsManager_) {
        // Whatever the outcome, the counters and limits follow the settings just loaded; a
        // completion without its limit manager is dropped like any whose owner is gone.
        limits::LimitManager* limits = limitManager_;
        // The completion captures the limit manager instead of this screen, so it can finish after
        // the screen is gone. Counters are loaded before the limits are checked.
        settingsManager_->loadSettings(limits, [limits](bool) {
            limits->loadCounters();
            limits->checkLimits(limits, {});
        });
    }
    // The run belongs to the managers, not to this screen: it still signs in when the screen
    // is gone by then.
    if (const auto managers = signInManagers())
        signIn_->startAfter(signInDelay, *managers, showAlertLater());
    else
        platform::mainQueue().postAfter(signInDelay, this, [this] {
            // Without the full set of managers no sign-in can start, so only the alert remains.
            // The manager is looked up when the delay ends, and a missing one counts as an
            // unreachable phone.
            if (!watchConnectionManager_ || !watchConnectionManager_->isPhoneReachable())
                setShowConnectionAlert(true);
        });
}

void SplashScreen::pressConnectionAlertButton() {
    // Hidden before the sign-in starts: if the phone is needed again, the flag goes from false to
    // true and the change is signalled, even when the callback runs at once.
    setShowConnectionAlert(false);
    if (const auto managers = signInManagers())
        signIn_->start(*managers, showAlertLater());
}

// All or nothing, because the struct holds references and those cannot stand for a missing
// manager.
std::optional<SignInManagers> SplashScreen::signInManagers() const {
    if (!signIn_ || !watchConnectionManager_ || !loginCheckManager_ || !localizationManager_)
        return std::nullopt;
    return SignInManagers{*watchConnectionManager_, *loginCheckManager_, *localizationManager_};
}

std::function<void()> SplashScreen::showAlertLater() {
    // The sign-in may outlive this screen, so the callback is tied to it as owner rather than
    // passed as a bare lambda.
    return platform::ownedCallback<>(this, [this] { setShowConnectionAlert(true); });
}

void SplashScreen::setShowConnectionAlert(bool show) {
    if (showConnectionAlert_ == show)
        return;
    showConnectionAlert_ = show;
    emit showConnectionAlertChanged();
}

} // namespace ui
