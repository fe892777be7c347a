// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyringSession.h"

#include "platform/SecureStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <cstdio>

namespace testsupport {

namespace {

// Lets one test executable play three roles, told apart by an environment variable and the first
// argument. The outer process only relaunches itself on a private bus and passes on the exit code.
// The relaunched process starts the keyring daemon, fills and locks the keyring when asked, and
// runs the tests. A client process does a single read or write and prints the outcome as text,
// which its parent parses. Daemon, tests and clients meet through the inherited bus address and
// HOME, so the relaunch has to come before anything else touches the keyring.
constexpr char sessionMarker[] = "PARLOVA_PRIVATE_KEYRING";
constexpr char clientArgument[] = "--keyring-client";
const QString secretsName = QStringLiteral("org.freedesktop.secrets");
const QString prompterPath = QStringLiteral("/org/gnome/keyring/Prompter");
constexpr int daemonStartMs = 30000;
constexpr int clientMs = 30000;

// Blocks for the whole inner run, so `home` outlives every process that uses it and is deleted
// only when this function returns.
int runUnderPrivateBus(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot create a temporary HOME\n");
        return 1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The relaunched process finds this marker and goes on to the tests; without it, it would
    // relaunch itself again without end.
    env.insert(QString::fromLatin1(sessionMarker), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    // The desktop's bus address must not leak into the run; dbus-run-session gives its child the
    // address of the new bus.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The runtime directory has to exist before the run and be open to its owner alone, as the XDG
    // base directory rules require.
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The "--" ends dbus-run-session's own options, so test arguments such as "-v2" reach this
    // executable unchanged.
    QStringList arguments{QStringLiteral("--"), QCoreApplication::applicationFilePath()};
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral("dbus-run-session"), arguments);
    if (!child.waitForStarted()) {
        std::fprintf(stderr, "dbus-run-session could not be started (Debian package dbus)\n");
        return 1;
    }
    child.waitForFinished(-1);
    // A run that crashed has no meaningful exit code, so it counts as failure 1.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

// The password of the throw-away login keyring, the same for every daemon of this run.
QByteArray keyringPassword() {
    // Made once per process: a later daemon must get the password the first one created the login
    // keyring with, or it could not unlock it.
    static const QByteArray password = QUuid::createUuid().toByteArray();
    return password;
}

// With `unlock`, the login keyring (created on the first start) is unlocked with the password
// at once; without it, it stays locked until someone answers an unlock prompt. `replace`
// takes over from the daemon already running over the same HOME.
bool startKeyringDaemon(bool unlock, bool replace) {
    QStringList arguments{QStringLiteral("--daemonize")};
    if (replace)
        arguments << QStringLiteral("--replace");
    if (unlock)
        arguments << QStringLiteral("--unlock");
    arguments << QStringLiteral("--components=secrets");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GNOME_KEYRING_TEST_PROMPTER"), testPrompterName());
    QProcess daemon;
    daemon.setProcessEnvironment(env);
    daemon.start(QStringLiteral("gnome-keyring-daemon"), arguments);
    if (!daemon.waitForStarted()) {
        std::fprintf(stderr, "gnome-keyring-daemon could not be started (Debian package "
                             "gnome-keyring)\n");
        return false;
    }
    // The daemon reads the password from standard input up to its end, so the channel is closed
    // right after the write.
    if (unlock)
        daemon.write(keyringPassword());
    daemon.closeWriteChannel();
    // With --daemonize the started process exits once the real daemon runs in the background, so
    // its exit code tells whether the start worked.
    daemon.waitForFinished(daemonStartMs);
    return daemon.exitStatus() == QProcess::NormalExit && daemon.exitCode() == 0;
}

// A replacing daemon takes over the bus name a moment after it has started.
bool waitForLockState(bool locked) {
    const QDeadlineTimer deadline(daemonStartMs);
    while (!deadline.hasExpired()) {
        // An empty optional equals neither true nor false, so a moment in which no daemon answers
        // just means another round of polling.
        if (privateKeyringLocked() == locked)
            return true;
        QThread::msleep(100);
    }
    std::fprintf(stderr, "the private keyring did not become %s\n", locked ? "locked" : "unlocked");
    return false;
}

// Only builds the message; the caller sends it and chooses the timeout.
QDBusMessage secretsCall(const QString& path, const QString& interface, const QString& method,
                         const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(secretsName, path, interface, method);
    call.setArguments(arguments);
    // While one daemon replaces another the name may be free for a moment: no third one.
    call.setAutoStartService(false);
    return call;
}

// Runs `command` as this executable's fresh client: one QtKeychain job in a new process.
// Answers "<outcome>\n<value or error text>".
QString runFreshClient(const QStringList& command, const QByteArray& input) {
    QProcess client;
    // Standard error stays out of the answer, because the first line of standard output is parsed
    // as the outcome.
    client.setProcessChannelMode(QProcess::SeparateChannels);
    client.start(QCoreApplication::applicationFilePath(),
                 QStringList{QString::fromLatin1(clientArgument)} + command);
    if (!client.waitForStarted())
        return QStringLiteral("<the fresh client did not start>");
    client.write(input);
    client.closeWriteChannel();
    if (!client.waitForFinished(clientMs)) {
        // The killed process is waited for, so that it is gone before its QProcess object is
        // destroyed.
        client.kill();
        client.waitForFinished(5000);
        return QStringLiteral("<the fresh client did not finish>");
    }
    return QString::fromUtf8(client.readAllStandardOutput());
}

// The fresh client's side: `read SERVICE KEY`, or `write SERVICE KEY` with the value on
// standard input.
int runKeyringClient(int argc, char** argv) {
    using platform::SecureStore;
    // Program name, client argument, mode, service and key make five; the value to write is not
    // among them.
    if (argc != 5)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[2]);
    const QString service = QString::fromLocal8Bit(argv[3]);
    const QString key = QString::fromLocal8Bit(argv[4]);
    QObject owner;
    SecureStore store(service, &owner);
    std::optional<SecureStore::Result> result;
    const auto keep = [&](const SecureStore::Result& answer) { result = answer; };
    if (mode == QStringLiteral("write")) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return 2;
        store.write(key, QString::fromUtf8(input.readAll()), keep);
    } else {
        store.read(key, keep);
    }
    // Gives up 5 seconds before the parent does: 30000 - 5000 = 25000 ms. That leaves time to
    // print "no-answer" before the parent would kill this process. Events are processed meanwhile
    // so that the store's answer can arrive.
    const QDeadlineTimer deadline(clientMs - 5000);
    while (!result && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    QString line;
    if (!result)
        line = QStringLiteral("no-answer\n");
    else if (result->outcome == SecureStore::Outcome::Done)
        line = QStringLiteral("done\n") + result->value;
    else if (result->outcome == SecureStore::Outcome::NotFound)
        line = QStringLiteral("not-found\n");
    else if (result->outcome == SecureStore::Outcome::Locked)
        line = QStringLiteral("locked\n") + result->errorText;
    else
        line = QStringLiteral("failed\n") + result->errorText;
    // The exit code is 0 for every outcome, even "failed"; the parent judges by the text alone.
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    return 0;
}

// Recognises the command line that runFreshClient() builds, where the client argument comes first.
bool isClientRun(int argc, char** argv) {
    return argc > 1 && qstrcmp(argv[1], clientArgument) == 0;
}

} // namespace

// Has no client branch: an executable started this way would run its tests again if
// readInFreshClient() launched it.
int runWithPrivateBus(int argc, char** argv, const std::function<int()>& runTests) {
    if (!qEnvironmentVariableIsSet(sessionMarker))
        return runUnderPrivateBus(argc, argv);
    return runTests();
}

// With an empty item list nothing is written and the daemon is not replaced, so the keyring stays
// unlocked.
int runWithPrivateKeyring(int argc, char** argv, const std::function<int()>& runTests) {
    return runWithLockedKeyring(argc, argv, {}, runTests);
}

int runWithLockedKeyring(int argc, char** argv, const QList<KeyringItem>& items,
                         const std::function<int()>& runTests) {
    if (!qEnvironmentVariableIsSet(sessionMarker))
        return runUnderPrivateBus(argc, argv);
    // Must come before the daemon start: a client inherits the session marker and passes the check
    // above, and has to use the running daemon rather than start another.
    if (isClientRun(argc, argv))
        return runKeyringClient(argc, argv);
    if (!startKeyringDaemon(true, false))
        return 1;
    if (!items.isEmpty()) {
        // Written by separate processes so that this one does not tie its own Secret Service
        // session to the first daemon, which is about to be replaced.
        for (const KeyringItem& item : items) {
            const QString answer = runFreshClient({QStringLiteral("write"), item.service, item.key},
                                                  item.value.toUtf8());
            if (!answer.startsWith(QStringLiteral("done\n"))) {
                std::fprintf(stderr, "could not put an item into the private keyring: %s\n",
                             qPrintable(answer));
                return 1;
            }
        }
        // The first daemon reports the keyring as unlocked, so seeing it locked also proves that
        // the second daemon has taken over the bus name.
        if (!startKeyringDaemon(false, true) || !waitForLockState(true))
            return 1;
    }
    // The daemon leaves with the private bus when the session ends.
    return runTests();
}

bool unlockPrivateKeyring() {
    // Starting the daemon is not enough: until it takes the name, the old one may still answer
    // "locked".
    return startKeyringDaemon(true, true) && waitForLockState(false);
}

// Makes two blocking calls of up to 5 seconds each: one finds the collection behind the "default"
// alias, the other reads its Locked property.
std::optional<bool> privateKeyringLocked() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage alias =
        bus.call(secretsCall(QStringLiteral("/org/freedesktop/secrets"),
                             QStringLiteral("org.freedesktop.Secret.Service"),
                             QStringLiteral("ReadAlias"), {QStringLiteral("default")}),
                 QDBus::Block, 5000);
    if (alias.type() != QDBusMessage::ReplyMessage || alias.arguments().isEmpty())
        return std::nullopt;
    const QString collection = alias.arguments().first().value<QDBusObjectPath>().path();
    // The Secret Service answers "/" when no collection has the alias.
    if (collection.isEmpty() || collection == QStringLiteral("/"))
        return std::nullopt;
    const QDBusMessage locked = bus.call(
        secretsCall(
            collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
            {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")}),
        QDBus::Block, 5000);
    if (locked.type() != QDBusMessage::ReplyMessage || locked.arguments().isEmpty())
        return std::nullopt;
    // Properties.Get wraps its result in a D-Bus variant, so the value is unwrapped twice before
    // it is a bool.
    return locked.arguments().first().value<QDBusVariant>().variant().toBool();
}

std::optional<QString> readInFreshClient(const QString& service, const QString& key) {
    const QString answer = runFreshClient({QStringLiteral("read"), service, key}, {});
    // Splits at the first line break only, so a value may hold more of them: "done\na\nb" gives
    // the outcome "done" and the value "a\nb".
    const qsizetype end = answer.indexOf(QLatin1Char('\n'));
    const QString outcome = answer.left(end);
    const QString rest = end < 0 ? QString() : answer.mid(end + 1);
    if (outcome == QStringLiteral("done"))
        return rest;
    if (outcome == QStringLiteral("not-found"))
        return std::nullopt;
    // A text from runFreshClient() itself, already in angle brackets and without a line break.
    if (answer.startsWith(QLatin1Char('<')))
        return answer;
    // For example, "locked\nno access" becomes "<locked: no access>", and "no-answer\n" becomes
    // "<no-answer: >".
    return QStringLiteral("<%1: %2>").arg(outcome, rest);
}

// Used both for the daemon's environment and for the name SilentPrompter registers; prompts reach
// the prompter only while the two agree.
QString testPrompterName() {
    return QStringLiteral("org.parlova.test.KeyringPrompter");
}

// The prompter side of gcr's system prompt, on the object path gnome-keyring calls; every
// reply is empty and no prompt is ever made ready.
class SilentPrompter::Prompter : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.keyring.internal.Prompter")
public:
    Prompter() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The object goes up before the name, so whoever sees the name finds the object behind it.
        // If the path is already taken, the name is not requested and `registered` stays false.
        registered = bus.registerObject(prompterPath, this, QDBusConnection::ExportAllSlots) &&
                     bus.registerService(testPrompterName());
    }
    ~Prompter() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(testPrompterName());
        bus.unregisterObject(prompterPath);
    }

    bool registered = false;
    int begun = 0;
    int stopped = 0;

public slots:
    // The slot names and parameter types form the D-Bus signatures callers use, so changing them
    // breaks the calls. Calls arrive through this thread's event loop, so the counts move only
    // while events are processed.
    void BeginPrompting(const QDBusObjectPath&) { ++begun; }
    void PerformPrompt(const QDBusObjectPath&, const QString&, const QVariantMap&, const QString&) {
    }
    void StopPrompting(const QDBusObjectPath&) { ++stopped; }
};

SilentPrompter::SilentPrompter() : prompter_(std::make_unique<Prompter>()) {}
// Defaulted here and not in the header, because destroying the unique_ptr needs the complete
// Prompter type.
SilentPrompter::~SilentPrompter() = default;
bool SilentPrompter::isRegistered() const {
    return prompter_->registered;
}
int SilentPrompter::begun() const {
    return prompter_->begun;
}
int SilentPrompter::stopped() const {
    return prompter_->stopped;
}

void useNoSecretService() {
    // The socket path does not exist, so connecting to the session bus fails. Qt reads the address
    // when it first connects, so a later change would not affect a connection already open.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/parlova-no-secret-service");
}

} // namespace testsupport

#include "KeyringSession.moc"
