#pragma once

#include <functional>

namespace config {
class LocalizationManager;
}
namespace phonelink {
class WatchConnectionManager;
}

namespace backend {

class LoginCheckManager;

// The application's managers that the sign-in reads and writes.
struct SignInManagers {
    phonelink::WatchConnectionManager& watchConnection;
    LoginCheckManager& loginCheck;
    config::LocalizationManager& localization;
};

// Signs in silently: with the stored auth token, else with the phone's device identifier,
// else by registering that identifier. Success shows only as loginCheck.isLoggedIn, followed
// by loading the texts of the user's language; a failed registration ends the attempt
// without a word. `onPhoneNeeded` runs when a step needs the device identifier and the phone
// has not sent one. Main thread only; returns at once.
void runSignIn(SignInManagers managers, std::function<void()> onPhoneNeeded);

} // namespace backend
