// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace app {

// `parlova-watch --sign-out`: removes the auth token from the keyring, then the preferences
// file (the language, the usage counts and any token left there by an older version), the
// stored phone context (it holds the device identifier that signs this device in) and the
// chat history. Prints one line per item, never a secret. Refuses, removing nothing, while a
// watch window runs (it holds the history open). `finished` gets the exit code: 1 when
// refused, when the keyring could not be reached or a file could not be removed, else 0.
void signOut(std::function<void(int exitCode)> finished);

} // namespace app
