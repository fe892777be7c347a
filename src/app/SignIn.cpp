// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SignIn.h"

#include "account/AuthToken.h"
#include "account/CurrentUser.h"
#include "account/LoginCheckManager.h"
#include "account/UserService.h"
#include "config/DeviceLanguage.h"
#include "config/LocalizationManager.h"
#include "phonelink/WatchConnectionManager.h"
#include "platform/Scheduler.h"

namespace app {

namespace {

// The sign-in forms send every field they do not use as an empty text.
const QString blank = QStringLiteral("");

} // namespace

SignInRun::SignInRun(SignInManagers managers, SignInReports reports)
    : QObject(&managers.loginCheck), loginCheck_(managers.loginCheck),
      watchConnection_(&managers.watchConnection), localization_(&managers.localization),
      reports_(std::move(reports)) {}

void SignInRun::start() {
    signInWithToken();
}

// Reachability is read when the delay has passed, not when the call is made, so a phone that
// connects in between still counts. A connection manager that is gone by then counts as an
// unreachable phone.
void SignInRun::startAfter(double seconds) {
    platform::mainQueue().postAfter(seconds, this, [this] {
        if (watchConnection_ && watchConnection_->isPhoneReachable())
            start();
        else
            askForPhone();
    });
}

void SignInRun::renew() {
    account::storeAuthToken(std::nullopt);
    signInWithDevice();
}

// First of three attempts, each tried only when the one before it fails: token login, device
// login, registration.
void SignInRun::signInWithToken() {
    // Waits for the keyring: a slow one must not read as "no token".
    account::whenAuthTokenLoaded(this, [this](const std::optional<QString>& token) {
        if (!token) {
            signInWithDevice();
            return;
        }
        const account::LoginRequest request{.email = blank,
                                            .password = blank,
                                            .appleId = blank,
                                            .deviceId = blank,
                                            .token = *token};
        account::UserService::login(request, this, [this](bool success) {
            if (success)
                finishSignIn();
            else
                signInWithDevice();
        });
    });
}

// On an empty result deviceIdOrAskPhone() has already ended the run, so returning is all that is
// left to do here.
void SignInRun::signInWithDevice() {
    const std::optional<QString> deviceId = deviceIdOrAskPhone();
    if (!deviceId)
        return;
    const account::LoginRequest request{
        .email = blank, .password = blank, .appleId = blank, .deviceId = *deviceId, .token = blank};
    account::UserService::login(request, this, [this](bool success) {
        if (success)
            finishLater();
        else
            registerDevice();
    });
}

void SignInRun::registerDevice() {
    const std::optional<QString> deviceId = deviceIdOrAskPhone();
    if (!deviceId)
        return;
    const account::RegisterRequest request{.email = blank,
                                           .password = blank,
                                           .appleId = blank,
                                           .deviceId = *deviceId,
                                           .language = config::deviceLanguageCode()};
    account::UserService::registerUser(request, this, [this](bool success) {
        if (success)
            finishLater();
        else
            reportServiceFailed();
    });
}

// Lets the reply's callback return first; finishSignIn() then runs in a later turn of the main
// queue.
void SignInRun::finishLater() {
    platform::mainQueue().post(this, [this] { finishSignIn(); });
}

// Calling end() first is fine because it only schedules the deletion, so the members stay valid
// until this method returns. Without a localization manager the run stops before markLoggedIn(),
// and the sign-in is not reported.
void SignInRun::finishSignIn() {
    end();
    if (!localization_)
        return;
    loginCheck_.markLoggedIn();
    const std::optional<account::User>& user = account::currentUser();
    // The account's language wins over the device's: a user with the code "de" gets "de" on a
    // French device, a user without a language gets the device's.
    const QString language =
        user && user->language ? user->language->code : config::deviceLanguageCode();
    localization_->loadLocalization(language);
}

void SignInRun::askForPhone() {
    if (reports_.phoneNeeded)
        reports_.phoneNeeded();
    end();
}

void SignInRun::reportServiceFailed() {
    if (reports_.serviceFailed)
        reports_.serviceFailed();
    end();
}

// Deletion waits for the event loop because end() is reached from the run's own callbacks, which
// still use `this`. Calling it twice does no harm.
void SignInRun::end() {
    deleteLater();
}

// An empty result always means the run is ending: quietly when the connection manager is gone,
// through `onPhoneNeeded_` when only the identifier is missing.
std::optional<QString> SignInRun::deviceIdOrAskPhone() {
    if (!watchConnection_) {
        end();
        return std::nullopt;
    }
    std::optional<QString> deviceId = watchConnection_->deviceId();
    if (!deviceId)
        askForPhone();
    return deviceId;
}

void runSignIn(SignInManagers managers, SignInReports reports) {
    (new SignInRun(managers, std::move(reports)))->start();
}

void renewSignIn(SignInManagers managers) {
    (new SignInRun(managers, {}))->renew();
}

void SignInRuns::start(SignInManagers managers, SignInReports reports) {
    runSignIn(managers, std::move(reports));
}

void SignInRuns::startAfter(double seconds, SignInManagers managers, SignInReports reports) {
    (new SignInRun(managers, std::move(reports)))->startAfter(seconds);
}

} // namespace app
