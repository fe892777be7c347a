// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/start/SignInStarter.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace app {

using ui::SignInManagers;
using ui::SignInReports;

// One silent sign-in: with the stored auth token, else with the phone's device identifier,
// else by registering that identifier. Success shows only as loginCheck.isLoggedIn, followed
// by loading the texts of the user's language; an attempt that cannot finish says why
// through `reports`. The run belongs to the login manager: it ends itself when done and ends
// with that manager, taking its pending requests and timers along. Main thread only.
class SignInRun : public QObject {
public:
    SignInRun(SignInManagers managers, SignInReports reports);

    // Signs in now; returns at once.
    void start();
    // Decides after `seconds`: signs in when the phone is reachable, otherwise only reports
    // that the phone is needed.
    void startAfter(double seconds);
    // The service no longer knows the stored token: drops it and signs in with the device
    // identifier, else by registering it.
    void renew();

private:
    void signInWithToken();
    void signInWithDevice();
    void registerDevice();
    void finishLater();
    void finishSignIn();
    void askForPhone();
    void reportServiceFailed();
    void end();
    // The phone's device identifier; without one the phone is asked for and the run ends.
    std::optional<QString> deviceIdOrAskPhone();

    account::LoginCheckManager& loginCheck_;
    // Not owned by the run: a reply may arrive after one is gone (a test's, or at shutdown),
    // and then the run ends quietly at the step that needs it.
    QPointer<phonelink::WatchConnectionManager> watchConnection_;
    QPointer<config::LocalizationManager> localization_;
    SignInReports reports_;
};

// Starts a run at once.
void runSignIn(SignInManagers managers, SignInReports reports);
// Starts a run that renews the sign-in at once.
void renewSignIn(SignInManagers managers);

// The start screen's sign-in: a new run each time.
class SignInRuns : public ui::SignInStarter {
public:
    using ui::SignInStarter::SignInStarter;

    void start(SignInManagers managers, SignInReports reports) override;
    void startAfter(double seconds, SignInManagers managers, SignInReports reports) override;
};

} // namespace app
