// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace testsupport {

// Keyring tests talk to a real gnome-keyring-daemon, never to the user's own keyring.
// Call from main() right after creating the QCoreApplication: the first time, it runs this same
// executable again under `dbus-run-session` with a throw-away HOME and returns that run's exit
// code; inside that run it starts an unlocked keyring on the private bus and returns `runTests()`.
// The daemon's password prompts go to the D-Bus name testPrompterName(), never to a prompter
// of the desktop the tests run on.
int runWithPrivateKeyring(int argc, char** argv, const std::function<int()>& runTests);

// Like runWithPrivateKeyring, for tests that need only a session bus of their own (no keyring
// on it): the services they talk to are the ones the test puts there.
int runWithPrivateBus(int argc, char** argv, const std::function<int()>& runTests);

// An item as QtKeychain keeps it: its key under an application's service name.
struct KeyringItem {
    QString service;
    QString key;
    QString value;
};

// Like runWithPrivateKeyring, but when `runTests` starts the keyring holds `items` and is
// locked, as on a desktop whose login did not unlock it: a first daemon, unlocked, has them
// written by a fresh client (this executable run again), then a second one started without
// --unlock over the same HOME replaces it. Its unlock prompts go to testPrompterName(): while
// no SilentPrompter owns that name, a prompt is dismissed at once, as when the person cancels.
int runWithLockedKeyring(int argc, char** argv, const QList<KeyringItem>& items,
                         const std::function<int()>& runTests);

// Inside those runs: replaces the daemon by one unlocked with the keyring's password. The
// Secret Service client of this process keeps its session with the daemon it first talked to,
// so read what the keyring holds after this with readInFreshClient().
bool unlockPrivateKeyring();
// Whether the keyring's default collection is locked (nothing when it can't be asked).
std::optional<bool> privateKeyringLocked();

// What the keyring holds under service/key, read by a fresh client (this executable run again
// on the same bus): the value, nothing when not found, or a text in <angle brackets> that
// says what went wrong.
std::optional<QString> readInFreshClient(const QString& service, const QString& key);

// The D-Bus name the private daemons ask for a password prompt.
QString testPrompterName();

// While it lives, owns testPrompterName() and takes every prompt the keyring opens, but never
// answers one: as a desktop whose person is away. It counts the prompts begun and stopped.
class SilentPrompter {
public:
    SilentPrompter();
    ~SilentPrompter();
    SilentPrompter(const SilentPrompter&) = delete;
    SilentPrompter& operator=(const SilentPrompter&) = delete;

    bool isRegistered() const;
    int begun() const;
    int stopped() const;

private:
    class Prompter;
    std::unique_ptr<Prompter> prompter_;
};

// For tests that store a token without meaning to test the keyring: points D-Bus nowhere, so
// the token store keeps to memory and never touches the keyring of the person running the
// tests. Call first in main(), before the QCoreApplication exists.
void useNoSecretService();

} // namespace testsupport
