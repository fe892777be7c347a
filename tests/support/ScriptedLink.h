// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "phonelink/PhoneLink.h"

#include <atomic>

namespace testsupport {

// A link whose live state the test sets by hand, for orders of events that a real socket
// cannot produce on demand (a reachability callback that is already stale, say). The test
// plays the link's thread by calling the delegate itself.
class ScriptedLink final : public phonelink::PhoneLink {
public:
    void setDelegate(phonelink::PhoneLinkDelegate* delegate) override { delegate_ = delegate; }
    void activate() override { ++activations_; }
    bool isReachable() const override { return reachable_.load(); }
    QJsonObject receivedApplicationContext() const override { return context_; }

    void setReachable(bool reachable) { reachable_ = reachable; }
    void setContext(const QJsonObject& context) { context_ = context; }
    phonelink::PhoneLinkDelegate* delegate() const { return delegate_; }
    int activations() const { return activations_; }

private:
    phonelink::PhoneLinkDelegate* delegate_ = nullptr;
    std::atomic<bool> reachable_{false};
    QJsonObject context_;
    int activations_ = 0;
};

} // namespace testsupport
