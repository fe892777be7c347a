// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DesktopNotifications.h"

#include "platform/Diagnostics.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace devices {

namespace {

// Sends notices to the desktop's notification service over D-Bus and reports when the shown one is
// chosen. All calls are asynchronous, and notifying_ lets one run at a time: first the capability
// query, then one Notify after another. A notice arriving meanwhile is parked in waiting_ and sent
// when the running call ends. The id from each reply lands in shownId_, which the next notice
// replaces and against which incoming signals are checked.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(service, path, interface, method);
}

} // namespace

DesktopNotifications::DesktopNotifications(QString appName, QString appId, QDBusConnection bus,
                                           QObject* parent)
    : QObject(parent), appName_(std::move(appName)), appId_(std::move(appId)),
      bus_(std::move(bus)) {
    // The SLOT strings are matched at run time, so they must change together with the slots'
    // declarations.
    bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onClosed(uint, uint)));
    auto* capabilities =
        new QDBusPendingCallWatcher(bus_.asyncCall(call(QStringLiteral("GetCapabilities"))), this);
    connect(capabilities, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* watcher) {
                const QDBusPendingReply<QStringList> reply = *watcher;
                // On an error bodyMarkup_ stays false and bodies go out unescaped.
                if (!reply.isError())
                    bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
                watcher->deleteLater();
                // Needed after an error too: notifying_ starts out true, and without this every
                // notice would wait forever.
                sendWaiting();
            });
}

void DesktopNotifications::show(const Notice& notice) {
    if (!bus_.isConnected()) {
        reportUnavailable(QStringLiteral("no session bus"));
        return;
    }
    if (notifying_) {
        // Only the newest notice waits. If A is being sent when B and then C arrive, C overwrites
        // B and only A and C are sent.
        waiting_ = notice;
        return;
    }
    send(notice);
}

void DesktopNotifications::send(const Notice& notice) {
    notifying_ = true;
    QDBusMessage notify = call(QStringLiteral("Notify"));
    // A service that draws markup would read an answer's "<b>" or "&amp;" as its own.
    const QString body = bodyMarkup_ ? notice.body.toHtmlEscaped() : notice.body;
    const QVariantMap hints{{QStringLiteral("desktop-entry"), appId_}};
    // The argument order and types are fixed by the service. shownId_ names the notice to replace,
    // with 0 asking for a new one; the actions are a flat list of key and label pairs; -1 leaves
    // the display time to the service.
    notify << appName_ << shownId_ << appId_ << notice.summary << body
           << QStringList{defaultAction, notice.actionLabel} << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotifications::onNotified);
}

// A failed call leaves shownId_ as it was. Either way the turn passes to a waiting notice, or
// notifying_ would stay set.
void DesktopNotifications::onNotified(QDBusPendingCallWatcher* call) {
    const QDBusPendingReply<uint> reply = *call;
    call->deleteLater();
    if (reply.isError())
        reportUnavailable(reply.error().name());
    else
        shownId_ = reply.value();
    sendWaiting();
}

void DesktopNotifications::sendWaiting() {
    // Cleared first, because send sets it again when a notice was waiting.
    notifying_ = false;
    if (std::optional<Notice> next = std::exchange(waiting_, std::nullopt))
        send(*next);
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action) {
    // The signal goes to every client of the service; only our own notice counts.
    if (id != 0 && id == shownId_ && action == defaultAction)
        emit activated();
}

// Forgetting the id makes the next notice a new one instead of a replacement for one that is gone.
// The closing of any other id is ignored.
void DesktopNotifications::onClosed(uint id, uint) {
    if (id == shownId_)
        shownId_ = 0;
}

void DesktopNotifications::reportUnavailable(const QString& reason) {
    // The exchange returns the old value, so only the first call gets past this line.
    if (std::exchange(unavailableReported_, true))
        return;
    platform::diagnostic(
        QStringLiteral("Notifications: not shown, no notification service (%1)").arg(reason));
}

} // namespace devices
