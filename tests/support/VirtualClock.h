// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Scheduler.h"

#include <QList>
#include <QPointer>

#include <functional>

namespace testsupport {

// A main queue whose time only moves when the test says so. Installs itself as the
// main queue for its lifetime. Posted tasks run in order on drain(); delayed tasks run
// when advance() passes their deadline (ties in the order they were scheduled). A task whose
// owner is gone by then is dropped, as the Qt event loop drops it.
class VirtualClock final : public platform::Scheduler {
public:
    VirtualClock();
    ~VirtualClock() override;

    void post(const QObject* owner, Task task) override;
    void postAfter(double seconds, const QObject* owner, Task task) override;

    // Runs posted tasks (and the tasks they post) until none is left.
    void drain();
    // Moves time forward by `seconds`, running each due task at its deadline and
    // draining the queue after each.
    void advance(double seconds);
    // Processes Qt events and drains until `done` is true or `timeoutMs` of real time
    // passed; for tests that mix the virtual queue with real sockets.
    bool runUntil(const std::function<bool()>& done, int timeoutMs = 5000);

    double now() const { return now_; }
    int pendingTimers() const { return timers_.size(); }
    // How many delayed tasks were posted so far, run or not.
    quint64 timersPosted() const { return nextSequence_; }

private:
    struct OwnedTask {
        bool owned = false;
        QPointer<const QObject> owner;
        Task task;
        void run() const;
    };
    struct Timer {
        double deadline;
        quint64 sequence;
        OwnedTask task;
    };
    QList<OwnedTask> queue_;
    QList<Timer> timers_;
    double now_ = 0.0;
    quint64 nextSequence_ = 0;
};

} // namespace testsupport
