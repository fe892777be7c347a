// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PathMonitor.h"

namespace platform {

namespace {

using Reachability = QNetworkInformation::Reachability;

class ReachabilityMonitor final : public PathMonitor {
public:
    explicit ReachabilityMonitor(std::unique_ptr<ReachabilitySource> source)
        : source_(std::move(source)) {}

    // Connecting before the first report means that a change in between is not lost. Every call
    // adds another connection, so a second start() would not replace the first handler.
    void start(Handler handler) override {
        // The connection ends with the source, which ends with the monitor.
        QObject::connect(
            source_.get(), &ReachabilitySource::reachabilityChanged, source_.get(),
            [handler](Reachability reachability) { handler(isUsablePath(reachability)); });
        handler(isUsablePath(source_->reachability()));
    }

private:
    // Owned here, and also the context object of the connection, so destroying the monitor stops
    // the reports.
    std::unique_ptr<ReachabilitySource> source_;
};

class SystemReachability final : public ReachabilitySource {
public:
    explicit SystemReachability(const QNetworkInformation& information)
        : information_(information) {
        // Signal to signal: a change in the system's object is re-emitted as this source's own.
        connect(&information, &QNetworkInformation::reachabilityChanged, this,
                &ReachabilitySource::reachabilityChanged);
    }
    Reachability reachability() const override { return information_.reachability(); }

private:
    // Not owned; it must outlive this source, which reads it on every reachability() call.
    const QNetworkInformation& information_;
};

class AssumedSatisfied final : public PathMonitor {
public:
    // The handler is not kept, since no change will follow.
    void start(Handler handler) override { handler(true); }
};

} // namespace

bool isUsablePath(Reachability reachability) {
    return reachability != Reachability::Disconnected;
}

std::unique_ptr<PathMonitor> reachabilityMonitor(std::unique_ptr<ReachabilitySource> source) {
    return std::make_unique<ReachabilityMonitor>(std::move(source));
}

std::unique_ptr<PathMonitor> systemPathMonitor() {
    // This must succeed before instance() is dereferenced below, as there is no instance until a
    // backend is loaded.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return std::make_unique<AssumedSatisfied>();
    return reachabilityMonitor(
        std::make_unique<SystemReachability>(*QNetworkInformation::instance()));
}

} // namespace platform
