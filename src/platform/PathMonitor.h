#pragma once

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

// The system's reachability (QNetworkInformation): satisfied while it says online. When no
// backend can be loaded the path is reported satisfied once, so nothing looks offline on a
// system that cannot tell.
std::unique_ptr<PathMonitor> systemPathMonitor();

} // namespace platform
