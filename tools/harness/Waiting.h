// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace harness {

// From now on SIGINT and SIGTERM end every wait instead of this process, so whoever waits
// can stop what it started before it leaves.
void endWaitsOnInterrupt();
// Whether such a signal came.
bool interrupted();

// Checks `condition` every 200 ms, handling this thread's events meanwhile, until it holds
// (true) or `timeoutMs` passes or an interrupt comes (false).
bool waitUntil(int timeoutMs, const std::function<bool()>& condition);
// Handles events for `ms`; false when an interrupt came.
bool pause(int ms);

} // namespace harness
