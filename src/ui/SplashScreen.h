// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "account/LoginCheckManager.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "limits/LimitManager.h"
#include "phonelink/WatchConnectionManager.h"
#include "ui/LocalizedText.h"
#include "ui/SignInStarter.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace ui {

// The state and the actions of the start screen: when it comes into view it waits for the
// phone, reloads the settings and, 5.1 seconds later, signs in or tells the user that the
// phone cannot be reached. The QML view shows the logo and the connection alert.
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
    Q_PROPERTY(ui::LocalizedText* connectionAlertTitle READ connectionAlertTitle CONSTANT)
    Q_PROPERTY(ui::LocalizedText* connectionAlertMessage READ connectionAlertMessage CONSTANT)
    Q_PROPERTY(ui::LocalizedText* connectionAlertButton READ connectionAlertButton CONSTANT)

public:
    // Seconds from coming into view to the decision between signing in and the alert.
    static constexpr double signInDelay = 5.1;

    explicit SplashScreen(QObject* parent = nullptr);

    config::LocalizationManager* localizationManager() const { return localizationManager_; }
    void setLocalizationManager(config::LocalizationManager* manager);

    bool showConnectionAlert() const { return showConnectionAlert_; }
    ui::LocalizedText* connectionAlertTitle() const { return alertTitle_; }
    ui::LocalizedText* connectionAlertMessage() const { return alertMessage_; }
    ui::LocalizedText* connectionAlertButton() const { return alertButton_; }

    // The screen came into view: phone logs, connection wait, settings reload, timer.
    Q_INVOKABLE void appear();
    // The alert's button: closes the alert and starts the sign-in again.
    Q_INVOKABLE void pressConnectionAlertButton();

signals:
    void managersChanged();
    void showConnectionAlertChanged();

private:
    void setShowConnectionAlert(bool show);
    // This screen's managers for a sign-in; none while one of them or the sign-in is unset.
    std::optional<SignInManagers> signInManagers() const;
    // The run's way to say that the phone is needed: the alert, while this screen lasts.
    std::function<void()> showAlertLater();

    QPointer<account::LoginCheckManager> loginCheckManager_;
    QPointer<config::LocalizationManager> localizationManager_;
    QPointer<config::SettingsManager> settingsManager_;
    QPointer<limits::LimitManager> limitManager_;
    QPointer<phonelink::WatchConnectionManager> watchConnectionManager_;
    QPointer<SignInStarter> signIn_;
    LocalizedText* alertTitle_;
    LocalizedText* alertMessage_;
    LocalizedText* alertButton_;
    bool showConnectionAlert_ = false;
};

} // namespace ui
