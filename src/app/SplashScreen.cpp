// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SplashScreen.h"

#include "account/LoginCheckManager.h"
#include "app/SignIn.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "limits/LimitManager.h"
#include "phonelink/WatchConnectionManager.h"
#include "platform/OwnedCallback.h"
#include "platform/Scheduler.h"

namespace app {

SplashScreen::SplashScreen(QObject* parent)
    : QObject(parent),
      alertTitle_(new ui::LocalizedText(QStringLiteral("watch_ios_connection_error_title"),
                                        QStringLiteral("Connection Error"), this)),
      alertMessage_(new ui::LocalizedText(QStringLiteral("watch_ios_connection_error_message"),
                                          QStringLiteral("Cant connect to iPhone"), this)),
      alertButton_(new ui::LocalizedText(QStringLiteral("watch_ios_connection_error_button"),
                                         QStringLiteral("Ok"), this)) {}

// The three alert texts are handed the manager before the signal goes out, so whoever reacts to it
// finds them already switched. Setting the same manager again does nothing.
void SplashScreen::setLocalizationManager(config::LocalizationManager* manager) {
    if (localizationManager_ == manager)
        return;
    localizationManager_ = manager;
    for (ui::LocalizedText* text : {alertTitle_, alertMessage_, alertButton_})
        text->setLocalizationManager(manager);
    emit managersChanged();
}

// The connection wait starts before the sign-in delay does, which gives the phone that long to
// become reachable before the run looks.
void SplashScreen::appear() {
    phonelink::WatchConnectionManager::printPhoneLogs();
    if (watchConnectionManager_)
        watchConnectionManager_->startConnectionWait();
    if (settingsManager_) {
        // Whatever the outcome, the counters and limits follow the settings just loaded; a
        // completion without its limit manager is dropped like any whose owner is gone.
        limits::LimitManager* limits = limitManager_;
        // The callback captures the local pointer, not `this`, so it never touches a screen that
        // may be gone when the settings arrive. Passing `limits` as the owner ties the callback to
        // the object it uses.
        settingsManager_->loadSettings(limits, [limits](bool) {
            limits->loadCounters();
            limits->checkLimits(limits, {});
        });
    }
    // The run belongs to the managers, not to this screen: it still signs in when the screen
    // is gone by then.
    if (SignInRun* run = newSignInRun())
        run->startAfter(signInDelay);
    else
        platform::mainQueue().postAfter(signInDelay, this, [this] {
            // Reached when a manager the run needs is missing, so there is no sign-in here, only
            // the alert. A missing connection manager counts as unreachable; with a reachable
            // phone but no localization manager, nothing is shown.
            if (!watchConnectionManager_ || !watchConnectionManager_->isPhoneReachable())
                setShowConnectionAlert(true);
        });
}

// Hides the alert before the run starts, so that an alert raised by the new run is not hidden
// again. Unlike appear(), this starts at once and does not check reachability first.
void SplashScreen::pressConnectionAlertButton() {
    setShowConnectionAlert(false);
    if (SignInRun* run = newSignInRun())
        run->start();
}

// Returns null unless all three managers are set, because the run takes them as references. The
// caller has to start the run it gets.
SignInRun* SplashScreen::newSignInRun() {
    if (!watchConnectionManager_ || !loginCheckManager_ || !localizationManager_)
        return nullptr;
    // The run can outlive this screen, so its callback is bound to the screen as owner.
    return new SignInRun({*watchConnectionManager_, *loginCheckManager_, *localizationManager_},
                         platform::ownedCallback<>(this, [this] { setShowConnectionAlert(true); }));
}

void SplashScreen::setShowConnectionAlert(bool show) {
    if (showConnectionAlert_ == show)
        return;
    showConnectionAlert_ = show;
    emit showConnectionAlertChanged();
}

} // namespace app
