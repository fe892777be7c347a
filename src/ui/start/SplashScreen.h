// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "account/LoginCheckManager.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "limits/LimitManager.h"
#include "phonelink/WatchConnectionManager.h"
#include "ui/start/SignInStarter.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace ui {

// The state and the actions of the start screen: when it comes into view it waits for the
// phone, reloads the settings and, 5.1 seconds later, signs in or tells the user that the
// phone cannot be reached. From then on, a start that cannot go on (no phone, or a chat
// service that gives no settings, no texts or no sign-in) shows the connection alert, which
// says what is missing; its button tries everything missing again, and a phone that appears
// meanwhile does the same by itself. The QML view shows the logo and the connection alert.
class SplashScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(account::LoginCheckManager* loginCheckManager MEMBER loginCheckManager_ NOTIFY
                   managersChanged)
    Q_PROPERTY(config::LocalizationManager* localizationManager READ localizationManager WRITE
                   setLocalizationManager NOTIFY managersChanged)
    Q_PROPERTY(
        config::SettingsManager* settingsManager MEMBER settingsManager_ NOTIFY managersChanged)
    Q_PROPERTY(limits::LimitManager* limitManager MEMBER limitManager_ NOTIFY managersChanged)
    Q_PROPERTY(phonelink::WatchConnectionManager* watchConnectionManager MEMBER
                   watchConnectionManager_ NOTIFY managersChanged)
    Q_PROPERTY(ui::SignInStarter* signIn MEMBER signIn_ NOTIFY managersChanged)
    Q_PROPERTY(bool showConnectionAlert READ showConnectionAlert NOTIFY showConnectionAlertChanged)
    // What is missing, a line for each: the chat service, the phone companion.
    Q_PROPERTY(QString connectionAlertMessage READ connectionAlertMessage NOTIFY
                   connectionAlertMessageChanged)

public:
    // Seconds from coming into view to the decision between signing in and the alert.
    static constexpr double signInDelay = 5.1;

    explicit SplashScreen(QObject* parent = nullptr);

    config::LocalizationManager* localizationManager() const { return localizationManager_; }
    void setLocalizationManager(config::LocalizationManager* manager);

    bool showConnectionAlert() const { return showConnectionAlert_; }
    QString connectionAlertMessage() const;

    // The screen came into view: phone logs, connection wait, settings reload, timer.
    Q_INVOKABLE void appear();
    // The alert's button: closes the alert and loads and signs in again what is missing.
    Q_INVOKABLE void pressConnectionAlertButton();

signals:
    void managersChanged();
    void showConnectionAlertChanged();
    void connectionAlertMessageChanged();

private:
    enum class Missing { Service, Phone };

    void setShowConnectionAlert(bool show);
    // Notes what is missing; the alert shows it once the start has decided.
    void report(Missing missing);
    // The 5.1 s decision: settings or texts that failed by then are missing.
    void decide();
    void reloadSettings();
    void retry();
    void settingsFailed();
    void textsFailed();
    // While the alert waits for the phone, a phone that can sign in ends the wait.
    void phoneChanged();
    // This screen's managers for a sign-in; none while one of them or the sign-in is unset.
    std::optional<SignInManagers> signInManagers() const;
    // The run's way to say what it missed: the alert, while this screen lasts.
    SignInReports reportsLater();

    QPointer<account::LoginCheckManager> loginCheckManager_;
    QPointer<config::LocalizationManager> localizationManager_;
    QPointer<config::SettingsManager> settingsManager_;
    QPointer<limits::LimitManager> limitManager_;
    QPointer<phonelink::WatchConnectionManager> watchConnectionManager_;
    QPointer<SignInStarter> signIn_;
    bool showConnectionAlert_ = false;
    bool decided_ = false;
    bool serviceMissing_ = false;
    bool phoneMissing_ = false;
    // Counts the presses of the button; a run reports only while its press is the last.
    int attempt_ = 0;
};

} // namespace ui
