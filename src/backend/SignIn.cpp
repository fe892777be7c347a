/*
 * Runs the silent sign-in as a chain of callbacks: token login, then device login, then
 * registration, moving on when a step fails or there is no token. Nothing outside holds the run
 * once it has started; the shared pointer captured by the pending callback keeps it alive, so it
 * is freed when no callback is left. Both device steps end the chain if no identifier is at hand.
 * A success leads to finishSignIn, which marks the login before it picks and loads the language.
 */
#include "backend/SignIn.h"

#include "backend/AuthToken.h"
#include "backend/CurrentUser.h"
#include "backend/LoginCheckManager.h"
#include "backend/UserService.h"
#include "config/DeviceLanguage.h"
#include "config/LocalizationManager.h"
#include "phonelink/WatchConnectionManager.h"
#include "platform/Scheduler.h"

#include <QPointer>

#include <memory>

namespace backend {

namespace {

// One run of the sequence; each pending request keeps it alive.
class SignInRun : public std::enable_shared_from_this<SignInRun> {
public:
    // The references become QPointers here, so the managers need to exist when the run starts but
    // may be destroyed while a reply is pending.
    SignInRun(SignInManagers managers, std::function<void()> onPhoneNeeded)
        : watchConnection_(&managers.watchConnection), loginCheck_(&managers.loginCheck),
          localization_(&managers.localization), onPhoneNeeded_(std::move(onPhoneNeeded)) {}

    void signInWithToken() {
        // Waits for the keyring: a slow one must not read as "no token".
        whenAuthTokenLoaded([self = shared_from_this()](const std::optional<QString>& token) {
            if (!token) {
                self->signInWithDevice();
                return;
            }
            // The request is filled by position: the fifth field carries the token, the fourth the
            // device identifier, and unused ones are empty strings.
            UserService::login(LoginRequest{empty(), empty(), empty(), empty(), *token},
                               [self](bool success) {
                                   if (success)
                                       self->finishSignIn();
                                   else
                                       self->signInWithDevice();
                               });
        });
    }

private:
    static QString empty() { return QStringLiteral(""); }

    void signInWithDevice() {
        const std::optional<QString> deviceId = deviceIdOrAskPhone();
        if (!deviceId)
            return;
        UserService::login(LoginRequest{empty(), empty(), empty(), *deviceId, empty()},
                           [self = shared_from_this()](bool success) {
                               if (success)
                                   self->finishLater();
                               else
                                   self->registerDevice();
                           });
    }

    void registerDevice() {
        // The identifier is read again instead of being passed on from the login: if it has gone
        // meanwhile, the phone is asked for and no registration is sent.
        const std::optional<QString> deviceId = deviceIdOrAskPhone();
        if (!deviceId)
            return;
        UserService::registerUser(
            RegisterRequest{empty(), empty(), empty(), *deviceId, config::deviceLanguageCode()},
            [self = shared_from_this()](bool success) {
                if (success)
                    self->finishLater();
            });
    }

    void finishLater() {
        // Finishes on a later pass of the main queue, outside the reply's callback; the token path
        // calls finishSignIn directly.
        platform::mainQueue().post([self = shared_from_this()] { self->finishSignIn(); });
    }

    void finishSignIn() {
        // Both managers are checked before either is used, so a login is not marked when its texts
        // could not be loaded.
        if (!loginCheck_ || !localization_)
            return;
        loginCheck_->markLoggedIn();
        const std::optional<User>& user = currentUser();
        // A missing user and a user without a language both fall back to the device's language.
        const QString language =
            user && user->language ? user->language->code : config::deviceLanguageCode();
        localization_->loadLocalization(language);
    }

    // The phone's device identifier; without one the phone is asked for, unless the
    // connection manager is gone.
    std::optional<QString> deviceIdOrAskPhone() {
        if (!watchConnection_)
            return std::nullopt;
        std::optional<QString> deviceId = watchConnection_->deviceId();
        if (!deviceId && onPhoneNeeded_)
            onPhoneNeeded_();
        return deviceId;
    }

    // A reply may arrive after its managers are gone (a test's, or at shutdown): then the
    // run ends quietly.
    QPointer<phonelink::WatchConnectionManager> watchConnection_;
    QPointer<LoginCheckManager> loginCheck_;
    QPointer<config::LocalizationManager> localization_;
    std::function<void()> onPhoneNeeded_;
};

} // namespace

void runSignIn(SignInManagers managers, std::function<void()> onPhoneNeeded) {
    std::make_shared<SignInRun>(managers, std::move(onPhoneNeeded))->signInWithToken();
}

} // namespace backend
