// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

class QObject;

namespace platform {

// Secrets by key in the desktop's secure credential store (the Secret Service, through
// QtKeychain). Never falls back to a plain file. Completions run on the main thread, unless
// the owner is gone by then.
class SecureStore {
public:
    // Locked: the key is stored, but the store keeps it locked (its unlock prompt was
    // dismissed or not answered in time); QtKeychain alone would report that as NotFound.
    enum class Outcome { Done, NotFound, Locked, Failed };
    struct Result {
        Outcome outcome = Outcome::Failed;
        QString value;     // the secret read, for a read that is Done
        QString errorText; // for Locked and Failed; never holds the secret
    };
    using Completion = std::function<void(const Result&)>;

    // `service` names the application's items in the store.
    SecureStore(QString service, QObject* owner);

    // A key kept locked is unlocked first: the desktop asks the person (see
    // SecretServiceUnlock.h for the bounded wait); if it stays locked, the read is Locked.
    void read(const QString& key, Completion done);
    void write(const QString& key, const QString& value, Completion done);
    // Removing a key that is not stored counts as Done.
    void remove(const QString& key, Completion done);

private:
    QString service_;
    QObject* owner_;
};

} // namespace platform
