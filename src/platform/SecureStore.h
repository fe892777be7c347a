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
    enum class Outcome { Done, NotFound, Failed };
    struct Result {
        Outcome outcome = Outcome::Failed;
        QString value;     // the secret read, for a read that is Done
        QString errorText; // for Failed; never holds the secret
    };
    using Completion = std::function<void(const Result&)>;

    // `service` names the application's items in the store.
    SecureStore(QString service, QObject* owner);

    void read(const QString& key, Completion done);
    void write(const QString& key, const QString& value, Completion done);
    // Removing a key that is not stored counts as Done.
    void remove(const QString& key, Completion done);

private:
    QString service_;
    QObject* owner_;
};

} // namespace platform
