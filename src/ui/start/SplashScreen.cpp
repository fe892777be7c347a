// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/start/SplashScreen.h"

#include "account/CurrentUser.h"
#include "account/LoginCheckManager.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "limits/LimitManager.h"
#include "phonelink/WatchConnectionManager.h"
#include "platform/OwnedCallback.h"
#include "platform/Scheduler.h"
#include "ui/common/InterfaceTexts.h"

namespace ui {

// Drives the start screen from appear() to either a sign-in or an alert naming what is absent.
// Failures from the managers' signals, the timed decision and the sign-in run all meet in
// report(), which sets a flag for the message and opens the alert when its time has come. retry()
// clears that state and repeats only the loads that have not succeeded, then the sign-in unless
// the user is logged in. The managers are held weakly and may be unset, so most steps check them
// first.
SplashScreen::SplashScreen(QObject* parent) : QObject(parent) {}

// Besides storing the manager, this keeps the alert text in the right language: each change of the
// texts announces the message anew, and so does the switch to another manager.
void SplashScreen::setLocalizationManager(config::LocalizationManager* manager) {
    if (localizationManager_ == manager)
        return;
    if (localizationManager_)
        disconnect(localizationManager_, &config::LocalizationManager::localizationModelChanged,
                   this, &SplashScreen::connectionAlertMessageChanged);
    localizationManager_ = manager;
    if (localizationManager_)
        connect(localizationManager_, &config::LocalizationManager::localizationModelChanged, this,
                &SplashScreen::connectionAlertMessageChanged);
    emit managersChanged();
    emit connectionAlertMessageChanged();
}

// Built on every read from the two flags, so it has no copy to go stale. With both set, the
// service line comes first and the phone line second; with none set the text is empty.
QString SplashScreen::connectionAlertMessage() const {
    QStringList lines;
    if (serviceMissing_)
        lines << interfaceText(localizationManager_, "watch_connection_service_missing",
                               "No chat service: start it, then try again.");
    if (phoneMissing_)
        lines << interfaceText(localizationManager_, "watch_connection_phone_missing",
                               "No phone: start the phone companion parlova-phone, and the "
                               "watch goes on by itself.");
    return lines.join(QLatin1Char('\n'));
}

void SplashScreen::appear() {
    // Unique: a screen that comes into view again follows each manager once.
    if (settingsManager_)
        connect(settingsManager_, &config::SettingsManager::settingsLoadFailed, this,
                &SplashScreen::settingsFailed, Qt::UniqueConnection);
    if (localizationManager_)
        connect(localizationManager_, &config::LocalizationManager::localizationLoadFailed, this,
                &SplashScreen::textsFailed, Qt::UniqueConnection);
    if (watchConnectionManager_) {
        // Both signals lead to phoneChanged() because a retry needs reachability and a device
        // identifier, and either may come last. Unique connections work only with member
        // functions, so these slots cannot become lambdas.
        connect(watchConnectionManager_, &phonelink::WatchConnectionManager::deviceIdChanged, this,
                &SplashScreen::phoneChanged, Qt::UniqueConnection);
        connect(watchConnectionManager_,
                &phonelink::WatchConnectionManager::isPhoneReachableChanged, this,
                &SplashScreen::phoneChanged, Qt::UniqueConnection);
    }

    phonelink::WatchConnectionManager::printPhoneLogs();
    if (watchConnectionManager_)
        watchConnectionManager_->startConnectionWait();
    reloadSettings();
    platform::mainQueue().postAfter(signInDelay, this, [this] { decide(); });
    // The run belongs to the managers, not to this screen: it still signs in when the screen
    // is gone by then.
    if (const auto managers = signInManagers())
        signIn_->startAfter(signInDelay, *managers, reportsLater());
    else
        platform::mainQueue().postAfter(signInDelay, this, [this] {
            // Without a sign-in run nobody else would report the phone, so the screen checks it
            // after the same delay. The manager is looked up when the timer fires, and an unset
            // one counts as no phone.
            if (!watchConnectionManager_ || !watchConnectionManager_->isPhoneReachable())
                report(Missing::Phone);
        });
}

void SplashScreen::pressConnectionAlertButton() {
    retry();
}

void SplashScreen::reloadSettings() {
    if (!settingsManager_)
        return;
    // Whatever the outcome, the counters and limits follow the settings just loaded; a
    // completion without its limit manager is dropped like any whose owner is gone.
    limits::LimitManager* limits = limitManager_;
    settingsManager_->loadSettings(limits, [limits](bool) {
        limits->loadCounters();
        limits->checkLimits(limits, {});
    });
}

void SplashScreen::retry() {
    // Comes before anything else so that reports of the earlier run no longer match. A run started
    // at attempt 0 that fails after the first press compares 0 with 1 and stays silent.
    ++attempt_;
    setShowConnectionAlert(false);
    // Both flags start afresh; what is still absent is reported again by the new loads or the new
    // run.
    serviceMissing_ = phoneMissing_ = false;
    emit connectionAlertMessageChanged();
    if (settingsManager_ && !settingsManager_->settingsLoaded())
        reloadSettings();
    if (localizationManager_ && !localizationManager_->localizationLoaded()) {
        const std::optional<account::User>& user = account::currentUser();
        // The signed-in user's language wins; without a user or a language on record the manager's
        // default is loaded.
        localizationManager_->loadLocalization(user && user->language
                                                   ? user->language->code
                                                   : localizationManager_->defaultLanguage());
    }
    if (loginCheckManager_ && loginCheckManager_->isLoggedIn())
        return;
    if (const auto managers = signInManagers())
        signIn_->start(*managers, reportsLater());
}

// Reads the managers' state instead of relying on signals, so a load that failed before appear()
// connected is found too. A load still under way has no error and is not reported here; if it
// fails later, decided_ lets its signal open the alert at once.
void SplashScreen::decide() {
    decided_ = true;
    const bool settingsFailed = settingsManager_ && settingsManager_->settingsLoadError() &&
                                !settingsManager_->settingsLoaded();
    const bool textsFailed = localizationManager_ &&
                             localizationManager_->localizationLoadError() &&
                             !localizationManager_->localizationLoaded();
    if (settingsFailed || textsFailed)
        report(Missing::Service);
}

void SplashScreen::settingsFailed() {
    // A failed reload does not matter while earlier settings are there to work with.
    if (!settingsManager_->settingsLoaded())
        report(Missing::Service);
}

void SplashScreen::textsFailed() {
    if (!localizationManager_->localizationLoaded())
        report(Missing::Service);
}

void SplashScreen::phoneChanged() {
    // A phone that is reachable but has sent no identifier changes nothing yet; the identifier's
    // own signal then brings the retry. As retry() clears phoneMissing_, further signals do not
    // start another one.
    if (showConnectionAlert_ && phoneMissing_ && watchConnectionManager_->isPhoneReachable() &&
        watchConnectionManager_->deviceId())
        retry();
}

void SplashScreen::report(Missing missing) {
    // The flag is set even when the alert must wait, so an alert opened later for the phone also
    // names a service failure noted earlier. A repeated report leaves the message unannounced.
    bool& flag = missing == Missing::Service ? serviceMissing_ : phoneMissing_;
    if (!flag) {
        flag = true;
        emit connectionAlertMessageChanged();
    }
    // A load that fails before the decision waits for it; the phone is asked for only at the
    // decision or later.
    if (decided_ || missing == Missing::Phone)
        setShowConnectionAlert(true);
}

std::optional<SignInManagers> SplashScreen::signInManagers() const {
    // All four are checked before any is dereferenced, because SignInManagers holds references and
    // cannot express an unset one. Settings and limits are not part of a sign-in and do not block
    // it.
    if (!signIn_ || !watchConnectionManager_ || !loginCheckManager_ || !localizationManager_)
        return std::nullopt;
    return SignInManagers{*watchConnectionManager_, *loginCheckManager_, *localizationManager_};
}

// The attempt number is copied into the callbacks when they are made, so call this once for each
// run, after retry() has counted up.
SignInReports SplashScreen::reportsLater() {
    // A run that a press of the button has replaced reports nothing.
    const auto reportIfCurrent = [this, attempt = attempt_](Missing missing) {
        if (attempt == attempt_)
            report(missing);
    };
    return {
        platform::ownedCallback<>(this, [reportIfCurrent] { reportIfCurrent(Missing::Phone); }),
        platform::ownedCallback<>(this, [reportIfCurrent] { reportIfCurrent(Missing::Service); })};
}

void SplashScreen::setShowConnectionAlert(bool show) {
    if (showConnectionAlert_ == show)
        return;
    showConnectionAlert_ = show;
    emit showConnectionAlertChanged();
}

} // namespace ui
