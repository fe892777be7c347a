// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "account/AccountRecords.h"

#include <functional>

class QObject;

namespace account {

// Sign-in and registration requests to the chat API. Keeps no state; each call reports once,
// on the main thread, whether the answer counts as a success, unless `owner` is gone by then. A
// successful answer has already replaced the signed-in user and the auth token (and, for a sign-in,
// the stored default language) when the completion runs.
class UserService {
public:
    using Completion = std::function<void(bool success)>;

    static void login(const LoginRequest& request, QObject* owner, Completion completion);
    // Registers the device ("register" itself is a C++ keyword).
    static void registerUser(const RegisterRequest& request, QObject* owner, Completion completion);
};

} // namespace account
