// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "account/AccountRecords.h"

#include <optional>

namespace account {

// The signed-in user of this process, absent until the first successful sign-in. Not
// persisted. Main thread only; only the sign-in replaces it.
const std::optional<User>& currentUser();
void setCurrentUser(std::optional<User> user);

} // namespace account
