// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/LoginCheckManager.h"

namespace account {

// Sets the flag and signals on the first call; later calls change nothing.
void LoginCheckManager::markLoggedIn() {
    if (isLoggedIn_)
        return;
    isLoggedIn_ = true;
    emit isLoggedInChanged();
}

} // namespace account
