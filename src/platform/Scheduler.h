// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QObject;

namespace platform {

// The main queue and its timers. Every change of observable state runs as a task posted
// here, so the order of posts is the order observers see. Tests install a virtual clock.
// Each task has an owner: when the owner is destroyed first, the task is dropped, as with
// QTimer::singleShot(ms, context, fn), so callers need no guards of their own. A null owner
// is the process itself: for tasks that touch nothing that can go away.
class Scheduler {
public:
    using Task = std::function<void()>;

    virtual ~Scheduler() = default;

    // Runs `task` on the main thread after everything posted before it. Safe from any thread
    // while `owner` lives.
    virtual void post(const QObject* owner, Task task) = 0;
    // Runs `task` on the main thread once `seconds` have passed from now.
    virtual void postAfter(double seconds, const QObject* owner, Task task) = 0;
};

// The scheduler in use: the Qt event loop unless a test installed another one.
Scheduler& mainQueue();
// Installs `scheduler` (not owned) as the main queue; nullptr restores the Qt one.
void setMainQueue(Scheduler* scheduler);

} // namespace platform
