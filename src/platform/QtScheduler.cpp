// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/QtScheduler.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace platform {

namespace {

// A destroyed object takes its pending queued calls and its single-shot timers with it.
QObject* context(const QObject* owner) {
    return const_cast<QObject*>(owner ? owner : QCoreApplication::instance());
}

} // namespace

void QtScheduler::post(const QObject* owner, Task task) {
    QMetaObject::invokeMethod(context(owner), std::move(task), Qt::QueuedConnection);
}

void QtScheduler::postAfter(double seconds, const QObject* owner, Task task) {
    owner = context(owner);
    const auto ms = static_cast<int>(std::llround(std::max(0.0, seconds) * 1000.0));
    // The timer must be created on the owner's thread to fire there.
    if (owner->thread() == QThread::currentThread()) {
        QTimer::singleShot(ms, Qt::PreciseTimer, owner, std::move(task));
        return;
    }
    QMetaObject::invokeMethod(
        const_cast<QObject*>(owner),
        [owner, ms, task = std::move(task)]() mutable {
            QTimer::singleShot(ms, Qt::PreciseTimer, owner, std::move(task));
        },
        Qt::QueuedConnection);
}

} // namespace platform
