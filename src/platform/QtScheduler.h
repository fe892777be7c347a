#pragma once

#include "platform/Scheduler.h"

namespace platform {

// Posts through the Qt event loop of the application thread; safe to call from any thread.
class QtScheduler final : public Scheduler {
public:
    void post(Task task) override;
    void postAfter(double seconds, Task task) override;
};

} // namespace platform
