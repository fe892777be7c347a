#pragma once

#include <functional>

namespace platform {

// The main queue and its timers. Every change of observable state runs as a task posted
// here, so the order of posts is the order observers see. Tests install a virtual clock.
class Scheduler {
public:
    using Task = std::function<void()>;

    virtual ~Scheduler() = default;

    // Runs `task` on the main thread after everything posted before it.
    virtual void post(Task task) = 0;
    // Runs `task` on the main thread once `seconds` have passed from now.
    virtual void postAfter(double seconds, Task task) = 0;
};

// The scheduler in use: the Qt event loop unless a test installed another one.
Scheduler& mainQueue();
// Installs `scheduler` (not owned) as the main queue; nullptr restores the Qt one.
void setMainQueue(Scheduler* scheduler);

} // namespace platform
