// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SecretServiceUnlock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <utility>

namespace platform {

namespace {

const QString secretsName = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString noPrompt = QStringLiteral("/");
// Each call to the Secret Service itself; the person's answer to a prompt has its own wait.
constexpr int callTimeoutMs = 10000;

std::atomic<long long> promptWaitMs{60000};

using Attributes = QMap<QString, QString>;
using Paths = QList<QDBusObjectPath>;

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<Attributes>();
        return true;
    }();
    Q_UNUSED(registered);
}

QDBusMessage serviceCall(const QString& method) {
    return QDBusMessage::createMethodCall(secretsName, secretsPath, serviceInterface, method);
}

QDBusMessage promptCall(const QString& prompt, const QString& method) {
    return QDBusMessage::createMethodCall(secretsName, prompt, promptInterface, method);
}

QString secondsText(std::chrono::milliseconds wait) {
    return QString::number(double(wait.count()) / 1000.0);
}

} // namespace

// One search, and the unlock that may follow it. A child of the owner, so nothing of it runs
// once the owner is gone; it deletes itself when it has answered.
class SecretUnlockRun : public QObject {
    Q_OBJECT
public:
    SecretUnlockRun(QObject* owner, std::function<void(const SecretUnlock&)> done)
        : QObject(owner), done_(std::move(done)), bus_(QDBusConnection::sessionBus()) {}

    void search(const Attributes& attributes) {
        if (!bus_.isConnected()) {
            finish({});
            return;
        }
        registerTypes();
        QDBusMessage call = serviceCall(QStringLiteral("SearchItems"));
        call << QVariant::fromValue(attributes);
        whenAnswered(bus_.asyncCall(call, callTimeoutMs), [this](const QDBusPendingCall& answer) {
            const QDBusPendingReply<Paths, Paths> reply = answer;
            // Without an answer QtKeychain reads on its own and reports what it finds.
            if (reply.isError() || !reply.argumentAt<0>().isEmpty() ||
                reply.argumentAt<1>().isEmpty()) {
                finish({});
                return;
            }
            unlock(reply.argumentAt<1>());
        });
    }

private slots:
    void promptCompleted(bool dismissed, const QDBusVariant& result) {
        Q_UNUSED(result);
        if (dismissed)
            finish({true, QStringLiteral("its unlock prompt was dismissed")});
        else
            finish({});
    }

private:
    void unlock(const Paths& lockedItems) {
        QDBusMessage call = serviceCall(QStringLiteral("Unlock"));
        call << QVariant::fromValue(lockedItems);
        whenAnswered(bus_.asyncCall(call, callTimeoutMs), [this](const QDBusPendingCall& answer) {
            const QDBusPendingReply<Paths, QDBusObjectPath> reply = answer;
            if (reply.isError()) {
                finish({true, QStringLiteral("the Secret Service did not unlock it: ") +
                                  reply.error().message()});
                return;
            }
            const QString prompt = reply.argumentAt<1>().path();
            if (prompt.isEmpty() || prompt == noPrompt) {
                if (reply.argumentAt<0>().isEmpty())
                    finish({true, QStringLiteral("the Secret Service did not unlock it")});
                else
                    finish({});
                return;
            }
            showPrompt(prompt);
        });
    }

    void showPrompt(const QString& prompt) {
        // Listening before the prompt starts, so its answer can't come first.
        if (!bus_.connect(secretsName, prompt, promptInterface, QStringLiteral("Completed"), this,
                          SLOT(promptCompleted(bool, QDBusVariant)))) {
            finish({true, QStringLiteral("its unlock prompt could not be followed")});
            return;
        }
        prompt_ = prompt;
        const std::chrono::milliseconds wait = secretUnlockPromptWait();
        // The prompt is left to the person: gnome-keyring 42 ends itself when a prompt that it
        // is still opening (the desktop's prompter busy or silent) is dismissed. An answer that
        // comes later unlocks the keyring for the program's next start; this run keeps to
        // memory.
        QTimer::singleShot(wait, this, [this, wait] {
            finish({true, QStringLiteral("no answer to its unlock prompt within %1 s")
                              .arg(secondsText(wait))});
        });
        QDBusMessage call = promptCall(prompt, QStringLiteral("Prompt"));
        call << QString(); // no window of ours to stand over
        whenAnswered(bus_.asyncCall(call, callTimeoutMs), [this](const QDBusPendingCall& answer) {
            if (answer.isError())
                finish({true, QStringLiteral("its unlock prompt could not be shown: ") +
                                  answer.error().message()});
        });
    }

    template <class Then> void whenAnswered(const QDBusPendingCall& call, Then then) {
        auto* watcher = new QDBusPendingCallWatcher(call, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, watcher, then = std::move(then)] {
                    watcher->deleteLater();
                    if (!finished_)
                        then(*watcher);
                });
    }

    void finish(const SecretUnlock& result) {
        if (finished_)
            return;
        finished_ = true;
        if (!prompt_.isEmpty())
            bus_.disconnect(secretsName, prompt_, promptInterface, QStringLiteral("Completed"),
                            this, SLOT(promptCompleted(bool, QDBusVariant)));
        // `done` may delete the owner and so this object: nothing of it is touched after.
        const auto done = std::move(done_);
        deleteLater();
        done(result);
    }

    std::function<void(const SecretUnlock&)> done_;
    QDBusConnection bus_;
    QString prompt_;
    bool finished_ = false;
};

void unlockSecretItems(const QMap<QString, QString>& attributes, QObject* owner,
                       std::function<void(const SecretUnlock&)> done) {
    (new SecretUnlockRun(owner, std::move(done)))->search(attributes);
}

std::chrono::milliseconds secretUnlockPromptWait() {
    return std::chrono::milliseconds(promptWaitMs.load());
}

void setSecretUnlockPromptWait(std::chrono::milliseconds wait) {
    promptWaitMs.store(wait.count());
}

} // namespace platform

#include "SecretServiceUnlock.moc"
