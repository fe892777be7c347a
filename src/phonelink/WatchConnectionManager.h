// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "phonelink/PhoneLink.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace phonelink {

// Owns the watch side of the phone link for the life of the process: activates it, takes
// the device identifier from whatever the phone sends, publishes whether the phone is
// reachable, and runs the bounded connection wait of the start screen. Properties change
// only on the main thread; the link's callbacks post their changes there.
class WatchConnectionManager : public QObject, public phonelink::PhoneLinkDelegate {
    Q_OBJECT
    Q_PROPERTY(bool isPhoneReachable READ isPhoneReachable NOTIFY isPhoneReachableChanged)
    // A text, or null while no identifier has arrived.
    Q_PROPERTY(QVariant deviceId READ deviceIdValue NOTIFY deviceIdChanged)
    Q_PROPERTY(
        bool waitingForConnection READ waitingForConnection NOTIFY waitingForConnectionChanged)

public:
    // Uses the application's shared link, when this machine supports one.
    WatchConnectionManager();
    // Uses `link` (not owned, must outlive the manager); nullptr means no link is supported.
    explicit WatchConnectionManager(phonelink::PhoneLink* link, QObject* parent = nullptr);
    ~WatchConnectionManager() override;

    bool isPhoneReachable() const { return isPhoneReachable_; }
    const std::optional<QString>& deviceId() const { return deviceId_; }
    QVariant deviceIdValue() const { return deviceId_ ? QVariant(*deviceId_) : QVariant(); }
    bool waitingForConnection() const { return waitingForConnection_; }

    // Starts the five-second wait for the phone; returns at once.
    Q_INVOKABLE void startConnectionWait();
    // Writes the phone-side log lines kept in the preferences store.
    static void printPhoneLogs();

    // The link's callbacks, on the link's thread.
    void activationDidComplete(phonelink::PhoneLinkActivationState state,
                               const std::optional<QString>& error) override;
    void reachabilityDidChange() override;
    void didReceiveApplicationContext(const QJsonObject& context) override;
    void didReceiveUserInfo(const QJsonObject& userInfo) override;
    void didReceiveMessage(const QJsonObject& message) override;
    void didReceiveMessage(const QJsonObject& message,
                           phonelink::PhoneLinkReplyHandler reply) override;

signals:
    void isPhoneReachableChanged();
    void deviceIdChanged();
    void waitingForConnectionChanged();

private:
    bool linkReachable() const;
    void setPhoneReachable(bool reachable);
    void setDeviceId(const QString& deviceId);
    void setWaitingForConnection(bool waiting);
    void applyActivation();
    void probe(int check);
    void finishConnectionWait();
    // Logs a dictionary from one channel and posts its identifier, if it has one.
    void receive(const QJsonObject& payload, const QString& receivedLine,
                 const QString& identifierLine);

    PhoneLink* link_;
    bool isPhoneReachable_ = false;
    std::optional<QString> deviceId_;
    bool waitingForConnection_ = true;
};

} // namespace phonelink
