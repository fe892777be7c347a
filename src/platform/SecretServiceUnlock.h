// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QString>

#include <chrono>
#include <functional>

class QObject;

namespace platform {

// Asks the Secret Service (org.freedesktop.secrets, over the session bus) whether the items
// with the given attributes are locked and, when they are, to unlock them. QtKeychain can't
// tell this itself: a locked item whose unlock prompt is dismissed reads as "not found".
struct SecretUnlock {
    bool locked = false; // true: items matched, but all of them stay locked
    QString reason;      // for `locked`: why they stay locked, in words
};

// Finds the items with `attributes`. When some are unlocked, none match or the Secret Service
// can't be asked, answers "not locked" (QtKeychain then reads as usual and reports what it
// finds). When all matching items are locked, calls org.freedesktop.Secret.Service.Unlock; a
// desktop shows its own prompt for that, and the person's answer decides; without an answer
// within secretUnlockPromptWait() they count as locked (the prompt stays up: an answer given
// later unlocks the store for the next read). `done` runs once on the calling thread, unless
// `owner` is gone by then. Every D-Bus call has a bounded timeout.
void unlockSecretItems(const QMap<QString, QString>& attributes, QObject* owner,
                       std::function<void(const SecretUnlock&)> done);

// How long an unlock prompt may wait for the person; 60 s unless set (tests shorten it).
std::chrono::milliseconds secretUnlockPromptWait();
void setSecretUnlockPromptWait(std::chrono::milliseconds wait);

} // namespace platform
