// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeNotificationService.h"

#include <QDBusConnection>

namespace testsupport {

namespace {
// Answers desktop notification calls on the session bus from memory, drawing nothing. The
// constructor claims the well-known name and exports the object's slots and signals, so clients'
// calls land in the slots below. Notify records what arrived and hands out an id, which a test
// passes to invokeAction or close to send the matching signal back over the bus.
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr uint closedByUser = 2;
} // namespace

FakeNotificationService::FakeNotificationService(bool bodyMarkup) : bodyMarkup_(bodyMarkup) {
    // A named connection separate from QDBusConnection::sessionBus(), so the destructor can drop
    // it without cutting off other users of the shared one.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, busName_);
    // Stops at the first step that fails; a name already owned on the bus leaves this false, and
    // no object is exported.
    registered_ =
        bus.isConnected() && bus.registerService(serviceName) &&
        bus.registerObject(objectPath, this,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
}

FakeNotificationService::~FakeNotificationService() {
    QDBusConnection bus(busName_);
    bus.unregisterObject(objectPath);
    bus.unregisterService(serviceName);
    QDBusConnection::disconnectFromBus(busName_);
}

void FakeNotificationService::invokeAction(uint id, const QString& action) {
    emit ActionInvoked(id, action);
}

void FakeNotificationService::close(uint id) {
    emit NotificationClosed(id, closedByUser);
}

QStringList FakeNotificationService::GetCapabilities() {
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    if (bodyMarkup_)
        capabilities << QStringLiteral("body-markup");
    return capabilities;
}

uint FakeNotificationService::Notify(const QString& appName, uint replacesId,
                                     const QString& appIcon, const QString& summary,
                                     const QString& body, const QStringList& actions,
                                     const QVariantMap& hints, int) {
    // Ids start at 1, as 0 means "replaces nothing". Notify with 0 gives 1, replacing 1 gives 1
    // again, and the next new notice gets 2.
    const uint id = replacesId != 0 ? replacesId : ++lastId_;
    received_.append({appName, replacesId, appIcon, summary, body, actions, hints, id});
    return id;
}

void FakeNotificationService::CloseNotification(uint id) {
    close(id);
}

QString FakeNotificationService::GetServerInformation(QString& vendor, QString& version,
                                                      QString& specVersion) {
    vendor = QStringLiteral("Parlova tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notification-service");
}

} // namespace testsupport
