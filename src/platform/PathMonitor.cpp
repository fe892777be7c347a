#include "platform/PathMonitor.h"

#include <QNetworkInformation>
#include <QObject>

namespace platform {

namespace {

class ReachabilityMonitor final : public PathMonitor {
public:
    void start(Handler handler) override {
        if (!QNetworkInformation::loadBackendByFeatures(
                QNetworkInformation::Feature::Reachability)) {
            handler(true);
            return;
        }
        const QNetworkInformation* information = QNetworkInformation::instance();
        QObject::connect(information, &QNetworkInformation::reachabilityChanged, &context_,
                         [handler](QNetworkInformation::Reachability reachability) {
                             handler(reachability == QNetworkInformation::Reachability::Online);
                         });
        handler(information->reachability() == QNetworkInformation::Reachability::Online);
    }

private:
    // Ends the connection to the process-wide information object with the monitor.
    QObject context_;
};

} // namespace

std::unique_ptr<PathMonitor> systemPathMonitor() {
    return std::make_unique<ReachabilityMonitor>();
}

} // namespace platform
