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

// How a sign-in that cannot finish says why: `phoneNeeded` when a step needs the phone's
// device identifier and the phone has not sent one, `serviceFailed` when the chat service
// neither signed in nor registered the device. Either may be empty.
struct SignInReports {
    std::function<void()> phoneNeeded;
    std::function<void()> serviceFailed;
};

// The silent sign-in as the start screen asks for it. The sequence ties together layers
// above the views, so the application hands one in.
class SignInStarter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Handed in by the application")

public:
    using QObject::QObject;

    // Signs in now; returns at once.
    virtual void start(SignInManagers managers, SignInReports reports) = 0;
    // Decides after `seconds`: signs in when the phone is reachable then, otherwise only
    // reports that the phone is needed.
    virtual void startAfter(double seconds, SignInManagers managers, SignInReports reports) = 0;
};

} // namespace ui
