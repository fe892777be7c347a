#include "KeyringSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>

namespace testsupport {

namespace {

constexpr char sessionMarker[] = "PARLOVA_PRIVATE_KEYRING";

int runUnderPrivateBus(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot create a temporary HOME\n");
        return 1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(sessionMarker), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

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
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

bool startKeyringDaemon() {
    QProcess daemon;
    daemon.start(QStringLiteral("gnome-keyring-daemon"),
                 {QStringLiteral("--daemonize"), QStringLiteral("--unlock"),
                  QStringLiteral("--components=secrets")});
    if (!daemon.waitForStarted()) {
        std::fprintf(stderr, "gnome-keyring-daemon could not be started (Debian package "
                             "gnome-keyring)\n");
        return false;
    }
    // The password of the throw-away login keyring; it unlocks the keyring at once.
    daemon.write(QUuid::createUuid().toByteArray());
    daemon.closeWriteChannel();
    daemon.waitForFinished(30000);
    return daemon.exitStatus() == QProcess::NormalExit && daemon.exitCode() == 0;
}

} // namespace

int runWithPrivateKeyring(int argc, char** argv, const std::function<int()>& runTests) {
    if (!qEnvironmentVariableIsSet(sessionMarker))
        return runUnderPrivateBus(argc, argv);
    if (!startKeyringDaemon())
        return 1;
    // The daemon leaves with the private bus when the session ends.
    return runTests();
}

void useNoSecretService() {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/parlova-no-secret-service");
}

} // namespace testsupport
