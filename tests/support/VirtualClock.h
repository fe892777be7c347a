#pragma once

#include "platform/Scheduler.h"

#include <QList>

#include <functional>

namespace testsupport {

// A main queue whose time only moves when the test says so. Installs itself as the
// main queue for its lifetime. Posted tasks run in order on drain(); delayed tasks run
// when advance() passes their deadline (ties in the order they were scheduled).
class VirtualClock final : public platform::Scheduler {
public:
    VirtualClock();
    ~VirtualClock() override;

    void post(Task task) override;
    void postAfter(double seconds, Task task) override;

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

private:
    struct Timer {
        double deadline;
        quint64 sequence;
        Task task;
    };
    QList<Task> queue_;
    QList<Timer> timers_;
    double now_ = 0.0;
    quint64 nextSequence_ = 0;
};

} // namespace testsupport
