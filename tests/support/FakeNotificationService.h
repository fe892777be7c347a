// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace testsupport {

// One Notify call as the service received it.
struct ReceivedNotice {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    uint id = 0; // what the service answered
};

// A desktop notification service (org.freedesktop.Notifications) on the session bus, on a
// connection of its own: it records every notice and lets the test play the person who
// chooses or closes one. Use it on a private bus (runWithPrivateBus).
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // With `bodyMarkup`, the service says it draws markup in a body.
    explicit FakeNotificationService(bool bodyMarkup = false);
    ~FakeNotificationService() override;

    bool isRegistered() const { return registered_; }
    const QList<ReceivedNotice>& received() const { return received_; }

    // The person chose `action` of notice `id`, or the notice went.
    void invokeAction(uint id, const QString& action);
    void close(uint id);

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    const QString busName_ = QStringLiteral("fake-notification-service");
    bool bodyMarkup_;
    bool registered_ = false;
    uint lastId_ = 0;
    QList<ReceivedNotice> received_;
};

} // namespace testsupport
