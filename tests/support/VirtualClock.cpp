// SPDX-License-Identifier: GPL-3.0-or-later
#include "VirtualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <algorithm>

namespace testsupport {

namespace {
// Keeps posted tasks and timers in two lists and runs them on the thread that calls drain(),
// advance() or runUntil(). Posting locks queueMutex, and so does taking the next task out, but a
// task runs after the lock is released, since it may post again and QMutex is not recursive.
// advance() builds on drain(): it empties the queue first and again after each timer.
QMutex queueMutex;
}

VirtualClock::VirtualClock() {
    platform::setMainQueue(this);
}

VirtualClock::~VirtualClock() {
    platform::setMainQueue(nullptr);
}

// The flag tells a task posted without an owner, which runs, from one whose owner was destroyed
// and left the QPointer null, which is dropped.
void VirtualClock::OwnedTask::run() const {
    if (!owned || owner)
        task();
}

void VirtualClock::post(const QObject* owner, Task task) {
    QMutexLocker lock(&queueMutex);
    queue_.append(OwnedTask{owner != nullptr, owner, std::move(task)});
}

void VirtualClock::postAfter(double seconds, const QObject* owner, Task task) {
    QMutexLocker lock(&queueMutex);
    timers_.append(Timer{now_ + std::max(0.0, seconds), nextSequence_++,
                         OwnedTask{owner != nullptr, owner, std::move(task)}});
}

void VirtualClock::drain() {
    for (;;) {
        OwnedTask task;
        {
            QMutexLocker lock(&queueMutex);
            if (queue_.isEmpty())
                return;
            task = queue_.takeFirst();
        }
        task.run();
    }
}

void VirtualClock::advance(double seconds) {
    const double target = now_ + seconds;
    drain();
    for (;;) {
        Timer next;
        {
            QMutexLocker lock(&queueMutex);
            auto due = std::min_element(
                timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
                    return a.deadline < b.deadline ||
                           (a.deadline == b.deadline && a.sequence < b.sequence);
                });
            // The margin absorbs rounding: ten advances of 0.1 add up to just under 1.0 and still
            // reach a deadline of 1.0.
            if (due == timers_.end() || due->deadline > target + 1e-9)
                break;
            next = std::move(*due);
            timers_.erase(due);
        }
        // Time stands at the deadline while the task runs. In advance(2) from 0, a timer due at 1
        // that schedules another after 0.5 sees it run at 1.5 in the same call.
        now_ = std::max(now_, next.deadline);
        next.task.run();
        drain();
    }
    now_ = target;
}

bool VirtualClock::runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        drain();
        if (done())
            return true;
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

} // namespace testsupport
