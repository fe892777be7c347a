// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Scheduler.h"

namespace platform {

// Posts through the Qt event loop of the owner's thread; safe to call from any thread.
class QtScheduler final : public Scheduler {
public:
    void post(const QObject* owner, Task task) override;
    void postAfter(double seconds, const QObject* owner, Task task) override;
};

} // namespace platform
