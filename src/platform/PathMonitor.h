// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QNetworkInformation>
#include <QObject>

#include <functional>
#include <memory>

namespace platform {

// Watches whether the network path is usable.
class PathMonitor {
public:
    using Handler = std::function<void(bool satisfied)>;

    virtual ~PathMonitor() = default;
    // Reports the current status once and then every change, until the monitor is destroyed.
    // The handler may be called on any thread.
    virtual void start(Handler handler) = 0;
};

// Where the reachability comes from: the system's QNetworkInformation, or a stand-in.
class ReachabilitySource : public QObject {
    Q_OBJECT
public:
    virtual QNetworkInformation::Reachability reachability() const = 0;

signals:
    void reachabilityChanged(QNetworkInformation::Reachability reachability);
};

// A path is usable unless the system knows it is disconnected: a machine whose only service
// is on loopback or the local network reads as Local or Site, and one that cannot tell as
// Unknown, and all of them still reach the service.
bool isUsablePath(QNetworkInformation::Reachability reachability);

// Reports whether the path of `source` is usable, at start and at every change.
std::unique_ptr<PathMonitor> reachabilityMonitor(std::unique_ptr<ReachabilitySource> source);

// The system's reachability. When no backend can be loaded the path is reported satisfied
// once, so nothing looks offline on a system that cannot tell.
std::unique_ptr<PathMonitor> systemPathMonitor();

} // namespace platform
