// SPDX-License-Identifier: GPL-3.0-or-later
#include "phonelink/PhoneLink.h"

#include "phonelink/PhoneLinkAddress.h"
#include "phonelink/PhoneLinkServer.h"

#include <QCoreApplication>

#include <memory>

namespace phonelink {

namespace {

std::unique_ptr<PhoneLinkServer>& sharedLink() {
    static std::unique_ptr<PhoneLinkServer> link;
    return link;
}

// The link's thread must stop while Qt is still there, not at static destruction. The
// object itself stays, so a manager that outlives the application can still let go of it.
void stopSharedLink() {
    sharedLink()->shutdown();
}

} // namespace

bool PhoneLink::isSupported() {
    return phoneaddress::fitsSocketAddress(phoneaddress::defaultSocketPath());
}

PhoneLink& PhoneLink::defaultSession() {
    auto& link = sharedLink();
    if (!link) {
        link = std::make_unique<PhoneLinkServer>(
            phoneaddress::defaultSocketPath(),
            PhoneLinkContextStore(PhoneLinkContextStore::defaultFile()));
        qAddPostRoutine(stopSharedLink);
    }
    return *link;
}

} // namespace phonelink
