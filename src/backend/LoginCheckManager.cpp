/*
 * Raises the login flag and signals only when it actually changes.
 */
#include "backend/LoginCheckManager.h"

namespace backend {

void LoginCheckManager::markLoggedIn() {
    if (isLoggedIn_)
        return;
    isLoggedIn_ = true;
    emit isLoggedInChanged();
}

} // namespace backend
