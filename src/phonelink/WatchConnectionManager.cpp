// SPDX-License-Identifier: GPL-3.0-or-later
#include "phonelink/WatchConnectionManager.h"

#include "phonelink/PhoneLinkFrame.h"
#include "platform/Diagnostics.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"

namespace phonelink {

namespace {

// Feeds what a phone link reports into three observable properties. The link's callbacks log what
// came, pick out a device identifier and post the change to the main queue, where setters emit a
// signal only if the value differs. Once the link is activated, the context it already holds is
// read as well, so an identifier that came earlier still counts. The connection wait runs beside
// this on timers: it logs the state at intervals and then lowers the waiting flag.
constexpr int probeCount = 5;
constexpr double waitSeconds = 5.0;

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The identifier signs a device in: lines show only its fingerprint.
QString shownId(const std::optional<QString>& deviceId) {
    return deviceId ? platform::fingerprint(*deviceId) : QStringLiteral("nil");
}

// The identifier only counts when it is a text; any other value is as good as absent.
std::optional<QString> identifierIn(const QJsonObject& payload) {
    // A missing key gives an undefined value, so this one test covers both absence and a wrong
    // type: {"deviceID": 42} yields nothing. An empty text is still a text and counts as an
    // identifier.
    const QJsonValue value = payload.value(QLatin1StringView("deviceID"));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

// The shared session is asked for only when the link is supported; otherwise the null pointer
// selects the mode without a link.
WatchConnectionManager::WatchConnectionManager()
    : WatchConnectionManager(
          phonelink::PhoneLink::isSupported() ? &phonelink::PhoneLink::defaultSession() : nullptr) {
}

WatchConnectionManager::WatchConnectionManager(phonelink::PhoneLink* link, QObject* parent)
    : QObject(parent), link_(link) {
    platform::diagnostic(QStringLiteral("Watch: WatchConnectionManager initializing"));
    if (!link_)
        return;
    // Here the stored context is only logged; its identifier is taken in applyActivation().
    platform::diagnostic(QStringLiteral("Watch: Initial application context: ") +
                         phonelink::phoneframe::printable(link_->receivedApplicationContext()));
    // The delegate goes in before activation starts, so that the completion callback has somewhere
    // to arrive.
    link_->setDelegate(this);
    link_->activate();
    platform::diagnostic(QStringLiteral("Watch: WCSession activated"));
}

// The link lets go of this object here, before the fields its callbacks use are destroyed.
WatchConnectionManager::~WatchConnectionManager() {
    if (link_)
        link_->setDelegate(nullptr);
}

void WatchConnectionManager::startConnectionWait() {
    platform::diagnostic(QStringLiteral("Watch: Starting connection wait"));
    setWaitingForConnection(true);
    // Both are needed for the short way out: an identifier kept from an earlier connection does
    // not count while the link is down, nor does a reachable phone that has sent none.
    if (linkReachable() && deviceId_) {
        platform::diagnostic(QStringLiteral("Watch: Already connected with deviceId: ") +
                             shownId(deviceId_));
        setWaitingForConnection(false);
        setPhoneReachable(true);
        return;
    }
    // All the checks are queued now and fall due 1, 2, 3, 4 and 5 seconds from this call. They
    // only log, so an identifier arriving after 2 seconds is published at once but does not end
    // the wait early.
    for (int check = 1; check <= probeCount; ++check)
        platform::mainQueue().postAfter(check, this, [this, check] { probe(check); });
    platform::mainQueue().postAfter(waitSeconds, this, [this] { finishConnectionWait(); });
}

void WatchConnectionManager::printPhoneLogs() {
    const std::optional<QVariantList> logs =
        platform::Preferences::shared().array(QStringLiteral("WatchConnectivityLogs"));
    if (!logs)
        return;
    // The whole list is checked before anything is written, so one entry of another type
    // suppresses it all: a text followed by a number prints nothing, not even the heading. An
    // empty list prints the heading alone.
    for (const QVariant& line : *logs)
        if (line.typeId() != QMetaType::QString)
            return;
    platform::diagnostic(QStringLiteral("iOS Logs:"));
    for (const QVariant& line : *logs)
        platform::diagnostic(line.toString());
}

void WatchConnectionManager::activationDidComplete(phonelink::PhoneLinkActivationState state,
                                                   const std::optional<QString>& error) {
    platform::diagnostic(QStringLiteral("Watch: Session activation completed - state: ") +
                         QString::number(int(state)) + QStringLiteral(", error: ") +
                         error.value_or(QStringLiteral("nil")));
    if (state != phonelink::PhoneLinkActivationState::Activated)
        return;
    platform::mainQueue().post(this, [this] { applyActivation(); });
}

void WatchConnectionManager::reachabilityDidChange() {
    platform::diagnostic(QStringLiteral("Watch: Reachability changed to: ") +
                         yesNo(link_->isReachable()));
    // Reachability is read again when the posted step runs, so the property takes the link's state
    // at that moment, which may differ from the one just logged.
    platform::mainQueue().post(this, [this] { setPhoneReachable(linkReachable()); });
}

void WatchConnectionManager::didReceiveApplicationContext(const QJsonObject& context) {
    receive(context, QStringLiteral("Watch: Received new application context:"),
            QStringLiteral("Watch: Setting deviceId from new context:"));
}

void WatchConnectionManager::didReceiveUserInfo(const QJsonObject& userInfo) {
    receive(userInfo, QStringLiteral("Watch: Received user info:"),
            QStringLiteral("Watch: Setting deviceId from user info:"));
}

void WatchConnectionManager::didReceiveMessage(const QJsonObject& message) {
    receive(message, QStringLiteral("Watch: Received message:"),
            QStringLiteral("Watch: Setting deviceId from message:"));
}

// The answer is the same whether or not the message held an identifier: it confirms arrival, not
// that an identifier was taken.
void WatchConnectionManager::didReceiveMessage(const QJsonObject& message,
                                               phonelink::PhoneLinkReplyHandler reply) {
    receive(message, QStringLiteral("Watch: Received message with reply handler:"),
            QStringLiteral("Watch: Setting deviceId from message with reply:"));
    // Answered at once, without waiting for the posted update.
    reply(QJsonObject{{QStringLiteral("status"), QStringLiteral("received")}});
}

// A missing link counts as unreachable, which lets the connection wait run to its end without one.
bool WatchConnectionManager::linkReachable() const {
    return link_ && link_->isReachable();
}

void WatchConnectionManager::setPhoneReachable(bool reachable) {
    if (isPhoneReachable_ == reachable)
        return;
    // The field is set before the signal, so a handler that reads the property sees the new value.
    isPhoneReachable_ = reachable;
    emit isPhoneReachableChanged();
}

void WatchConnectionManager::setDeviceId(const QString& deviceId) {
    // An empty optional differs from every text, so the first identifier always emits, even an
    // empty one. Later a repeat is dropped and a different one replaces it.
    if (deviceId_ == deviceId)
        return;
    deviceId_ = deviceId;
    emit deviceIdChanged();
}

void WatchConnectionManager::setWaitingForConnection(bool waiting) {
    if (waitingForConnection_ == waiting)
        return;
    waitingForConnection_ = waiting;
    emit waitingForConnectionChanged();
}

// Needs no null check on the link, since only a link's activation callback leads here. A context
// without an identifier leaves the known one in place.
void WatchConnectionManager::applyActivation() {
    setPhoneReachable(linkReachable());
    const QJsonObject context = link_->receivedApplicationContext();
    platform::diagnostic(QStringLiteral("Watch: Application context after activation: ") +
                         phonelink::phoneframe::printable(context));
    if (const std::optional<QString> identifier = identifierIn(context)) {
        platform::diagnostic(QStringLiteral("Watch: Found deviceId in context: ") +
                             shownId(identifier));
        setDeviceId(*identifier);
    }
}

void WatchConnectionManager::probe(int check) {
    platform::diagnostic(QStringLiteral("Watch: Check ") + QString::number(check) +
                         QStringLiteral(": isReachable = ") + yesNo(linkReachable()) +
                         QStringLiteral(", deviceId = ") + shownId(deviceId_));
}

// The wait ends the same way whether or not the phone turned up; the reachability and identifier
// properties tell which.
void WatchConnectionManager::finishConnectionWait() {
    setWaitingForConnection(false);
    setPhoneReachable(linkReachable());
    platform::diagnostic(QStringLiteral("Watch: Connection wait finished. isReachable = ") +
                         yesNo(isPhoneReachable_) + QStringLiteral(", deviceId = ") +
                         shownId(deviceId_));
}

void WatchConnectionManager::receive(const QJsonObject& payload, const QString& receivedLine,
                                     const QString& identifierLine) {
    platform::diagnostic(receivedLine + QLatin1Char(' ') +
                         phonelink::phoneframe::printable(payload));
    const std::optional<QString> identifier = identifierIn(payload);
    if (!identifier)
        return;
    platform::diagnostic(identifierLine + QLatin1Char(' ') + shownId(identifier));
    // The identifier is copied into the posted call because the payload may be gone when it runs.
    platform::mainQueue().post(this, [this, id = *identifier] { setDeviceId(id); });
}

} // namespace phonelink
