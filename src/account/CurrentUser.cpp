// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/CurrentUser.h"

namespace account {

namespace {
// Holds the user in a function-local static, built on first use; the getter returns a reference
// that sees later replacements.
std::optional<User>& storage() {
    static std::optional<User> user;
    return user;
}
} // namespace

const std::optional<User>& currentUser() {
    return storage();
}

void setCurrentUser(std::optional<User> user) {
    storage() = std::move(user);
}

} // namespace account
