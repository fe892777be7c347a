// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace phonelink {

// The watch side of the watch–phone link. The application talks to one shared link;
// tests may hand a manager another one.
enum class PhoneLinkActivationState { NotActivated = 0, Inactive = 1, Activated = 2 };

// Answers one message that expects a reply. Call it on the link's thread; only the first
// call sends anything.
using PhoneLinkReplyHandler = std::function<void(const QJsonObject& reply)>;

// Receives the link's events. Every method is called on the link's own thread, never on
// the main thread, one call at a time.
class PhoneLinkDelegate {
public:
    virtual ~PhoneLinkDelegate() = default;

    virtual void activationDidComplete(PhoneLinkActivationState state,
                                       const std::optional<QString>& error) = 0;
    virtual void reachabilityDidChange() = 0;
    virtual void didReceiveApplicationContext(const QJsonObject& context) = 0;
    virtual void didReceiveUserInfo(const QJsonObject& userInfo) = 0;
    virtual void didReceiveMessage(const QJsonObject& message) = 0;
    virtual void didReceiveMessage(const QJsonObject& message, PhoneLinkReplyHandler reply) = 0;
};

class PhoneLink {
public:
    virtual ~PhoneLink() = default;

    // Whether this machine can offer the link at all.
    static bool isSupported();
    // The application's link, created on first use; needs a QCoreApplication.
    static PhoneLink& defaultSession();

    // Sets the delegate (or none). Returns only once no call to the previous delegate is
    // running, so a delegate may be destroyed right after it was replaced.
    virtual void setDelegate(PhoneLinkDelegate* delegate) = 0;
    // Starts the link; the outcome arrives as activationDidComplete. Only the first call
    // does anything.
    virtual void activate() = 0;
    // Both may be read on any thread.
    virtual bool isReachable() const = 0;
    virtual QJsonObject receivedApplicationContext() const = 0;
};

} // namespace phonelink
