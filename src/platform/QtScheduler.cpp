#include "platform/QtScheduler.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

namespace platform {

void QtScheduler::post(Task task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

void QtScheduler::postAfter(double seconds, Task task) {
    const auto ms = static_cast<int>(std::llround(std::max(0.0, seconds) * 1000.0));
    auto* app = QCoreApplication::instance();
    // The timer must be created on the application thread to fire there.
    QMetaObject::invokeMethod(
        app,
        [app, ms, task = std::move(task)]() mutable {
            QTimer::singleShot(ms, Qt::PreciseTimer, app, std::move(task));
        },
        Qt::QueuedConnection);
}


} // namespace platform
