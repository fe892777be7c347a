#include "app/SplashScreen.h"

#include "backend/LoginCheckManager.h"
#include "backend/SignIn.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "limits/LimitManager.h"
#include "phonelink/WatchConnectionManager.h"
#include "platform/Scheduler.h"

namespace app {

namespace {

// What the sign-in needs, held weakly so that a late timer never touches a gone manager.
struct WeakSignInManagers {
    QPointer<phonelink::WatchConnectionManager> phone;
    QPointer<backend::LoginCheckManager> login;
    QPointer<config::LocalizationManager> localization;
};

void startSignIn(const WeakSignInManagers& managers, std::function<void()> onPhoneNeeded) {
    if (!managers.phone || !managers.login || !managers.localization)
        return;
    backend::runSignIn({*managers.phone, *managers.login, *managers.localization},
                       std::move(onPhoneNeeded));
}

} // namespace

SplashScreen::SplashScreen(QObject* parent)
    : QObject(parent),
      alertTitle_(new ui::LocalizedText(QStringLiteral("watch_ios_connection_error_title"),
                                        QStringLiteral("Connection Error"), this)),
      alertMessage_(new ui::LocalizedText(QStringLiteral("watch_ios_connection_error_message"),
                                          QStringLiteral("Cant connect to iPhone"), this)),
      alertButton_(new ui::LocalizedText(QStringLiteral("watch_ios_connection_error_button"),
                                         QStringLiteral("Ok"), this)) {}

void SplashScreen::setLocalizationManager(config::LocalizationManager* manager) {
    if (localizationManager_ == manager)
        return;
    localizationManager_ = manager;
    for (ui::LocalizedText* text : {alertTitle_, alertMessage_, alertButton_})
        text->setLocalizationManager(manager);
    emit managersChanged();
}

void SplashScreen::appear() {
    phonelink::WatchConnectionManager::printPhoneLogs();
    if (watchConnectionManager_)
        watchConnectionManager_->startConnectionWait();
    if (settingsManager_) {
        // Whatever the outcome, the counters and limits follow the settings just loaded.
        const QPointer<limits::LimitManager> limits(limitManager_);
        settingsManager_->loadSettings([limits](bool) {
            if (!limits)
                return;
            limits->loadCounters();
            limits->checkLimits([](bool, bool, bool) {});
        });
    }
    // The timer outlives the screen: it keeps its own references and still signs in.
    const QPointer<SplashScreen> self(this);
    const WeakSignInManagers managers{watchConnectionManager_, loginCheckManager_,
                                      localizationManager_};
    platform::mainQueue().postAfter(signInDelay, [self, managers] {
        if (managers.phone && managers.phone->isPhoneReachable())
            startSignIn(managers, [self] { showAlertOn(self); });
        else
            showAlertOn(self);
    });
}

void SplashScreen::pressConnectionAlertButton() {
    setShowConnectionAlert(false);
    const QPointer<SplashScreen> self(this);
    startSignIn({watchConnectionManager_, loginCheckManager_, localizationManager_},
                [self] { showAlertOn(self); });
}

void SplashScreen::showAlertOn(const QPointer<SplashScreen>& screen) {
    if (screen)
        screen->setShowConnectionAlert(true);
}

void SplashScreen::setShowConnectionAlert(bool show) {
    if (showConnectionAlert_ == show)
        return;
    showConnectionAlert_ = show;
    emit showConnectionAlertChanged();
}

} // namespace app
