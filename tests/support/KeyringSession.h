#pragma once

#include <functional>

namespace testsupport {

// Keyring tests talk to a real gnome-keyring-daemon, never to the user's own keyring.
// Call from main() right after creating the QCoreApplication: the first time, it runs this same
// executable again under `dbus-run-session` with a throw-away HOME and returns that run's exit
// code; inside that run it starts an unlocked keyring on the private bus and returns `runTests()`.
int runWithPrivateKeyring(int argc, char** argv, const std::function<int()>& runTests);

// For tests that store a token without meaning to test the keyring: points D-Bus nowhere, so
// the token store keeps to memory and never touches the keyring of the person running the
// tests. Call first in main(), before the QCoreApplication exists.
void useNoSecretService();

} // namespace testsupport
