// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;

namespace devices {

// What one notification says; the words come from the views.
struct Notice {
    QString summary;
    QString body; // plain text
    QString actionLabel;
};

// The desktop's notifications (freedesktop Notifications over the session bus), which on a
// watch are what buzzes the wrist. Each notice replaces the one before it, so one is shown
// at a time. Without a notification service a notice is dropped, with one diagnostic line
// for the life of the object.
class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    // `appName` and `appId` go with every notice: the id names the installed desktop entry
    // and the icon installed under the same name.
    DesktopNotifications(QString appName, QString appId,
                         QDBusConnection bus = QDBusConnection::sessionBus(),
                         QObject* parent = nullptr);

    void show(const Notice& notice);

signals:
    // The person chose the shown notice (its default action).
    void activated();

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    void send(const Notice& notice);
    void onNotified(QDBusPendingCallWatcher* call);
    void sendWaiting();
    void reportUnavailable(const QString& reason);

    const QString appName_;
    const QString appId_;
    QDBusConnection bus_;
    // The id of the notice on screen, 0 when none is.
    uint shownId_ = 0;
    // A notice waits while the one before it has no id yet, so that it can replace it, and
    // until the service has said whether it draws markup.
    bool notifying_ = true;
    std::optional<Notice> waiting_;
    // Whether the service draws markup in a body, which plain text must then escape.
    bool bodyMarkup_ = false;
    bool unavailableReported_ = false;
};

} // namespace devices
