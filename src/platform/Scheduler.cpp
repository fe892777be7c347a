// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Scheduler.h"

#include "platform/QtScheduler.h"

#include <atomic>

namespace platform {

namespace {
// Keeps the process-wide scheduler choice in an atomic pointer that mainQueue() reads on each
// call; null selects a function-local QtScheduler.
std::atomic<Scheduler*> installed{nullptr};
}

Scheduler& mainQueue() {
    static QtScheduler qtScheduler;
    Scheduler* scheduler = installed.load();
    return scheduler ? *scheduler : qtScheduler;
}

void setMainQueue(Scheduler* scheduler) {
    installed.store(scheduler);
}

} // namespace platform
