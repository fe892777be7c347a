// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "phonelink/PhoneLink.h"
#include "phonelink/PhoneLinkContextStore.h"

#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>

namespace phonelink {

class PhoneLinkWorker;

// The link as a Unix socket server on a thread of its own. A phone is any process of this
// user that connects and speaks the line protocol of PhoneLinkFrame.h; the phone is
// reachable while at least one such connection is open. Connections from other users are
// closed at once, and so is any beyond the first maxConnections open, so a flood of them cannot
// use up the process's files. Activation means the socket listens; should it stop (Qt closes
// it when accepting fails), the link says so once and listens again a second later.
class PhoneLinkServer final : public PhoneLink {
public:
    // The most connections kept open at once; a newer one is closed as soon as it comes.
    static constexpr int maxConnections = 32;

    PhoneLinkServer(QString socketPath, PhoneLinkContextStore contextStore);
    ~PhoneLinkServer() override;
    PhoneLinkServer(const PhoneLinkServer&) = delete;
    PhoneLinkServer& operator=(const PhoneLinkServer&) = delete;

    void setDelegate(PhoneLinkDelegate* delegate) override;
    void activate() override;
    bool isReachable() const override;
    QJsonObject receivedApplicationContext() const override;

    const QString& socketPath() const { return socketPath_; }

    // Closes the socket and stops the link's thread; no callback follows. The destructor
    // does it too. Safe to call more than once.
    void shutdown();

private:
    friend class PhoneLinkWorker;

    // Runs `call` on the delegate, if any, while holding it in place.
    template <class Call> void notify(Call&& call) {
        QMutexLocker lock(&delegateMutex_);
        if (delegate_)
            call(*delegate_);
    }
    void rememberContext(const QJsonObject& context);

    const QString socketPath_;
    const PhoneLinkContextStore contextStore_;

    QMutex delegateMutex_;
    PhoneLinkDelegate* delegate_ = nullptr;

    mutable QMutex contextMutex_;
    QJsonObject context_;

    std::atomic<int> openConnections_{0};
    std::atomic<bool> activationRequested_{false};

    QThread thread_;
    PhoneLinkWorker* worker_;
};

} // namespace phonelink
