// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace account {
class LoginCheckManager;
}
namespace config {
class LocalizationManager;
}
namespace phonelink {
class WatchConnectionManager;
}

namespace ui {

// The managers a sign-in reads and writes.
struct SignInManagers {
    phonelink::WatchConnectionManager& watchConnection;
    account::LoginCheckManager& loginCheck;
    config::LocalizationManager& localization;
};

// The silent sign-in as the start screen asks for it. The sequence ties together layers
// above the views, so the application hands one in. `onPhoneNeeded` runs when a step needs
// the phone's device identifier and the phone has not sent one.
class SignInStarter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Handed in by the application")

public:
    using QObject::QObject;

    // Signs in now; returns at once.
    virtual void start(SignInManagers managers, std::function<void()> onPhoneNeeded) = 0;
    // Decides after `seconds`: signs in when the phone is reachable then, otherwise only
    // reports that the phone is needed.
    virtual void startAfter(double seconds, SignInManagers managers,
                            std::function<void()> onPhoneNeeded) = 0;
};

} // namespace ui
