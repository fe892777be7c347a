// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateKeyring.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace harness {

namespace {

const QString busVariable = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");

} // namespace

std::optional<QString> PrivateKeyring::start(const QString& logFile) {
    if (!home_.isValid())
        return QStringLiteral("cannot create a temporary folder");
    // The bus this object owns, rather than dbus-run-session around one program: it stops
    // when this object says so, and the keyring daemon leaves with it.
    if (!bus_.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")},
                    QProcessEnvironment::systemEnvironment(), logFile,
                    ChildProgram::StandardOutput::Kept))
        return QStringLiteral("dbus-daemon could not be started (%1)").arg(bus_.errorText());
    const std::optional<QString> address = bus_.readLine(10000);
    if (!address || address->isEmpty())
        return QStringLiteral("dbus-daemon gave no address");
    address_ = *address;

    // The daemon keeps its keyring files under its data folder and its control socket under
    // its runtime folder: both private to this run, apart from a desktop's own keyring.
    QProcessEnvironment environment = sessionFor(QProcessEnvironment::systemEnvironment());
    const QString runtime = home_.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess daemon;
    daemon.setProcessEnvironment(environment);
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start(QStringLiteral("gnome-keyring-daemon"),
                 {QStringLiteral("--daemonize"), QStringLiteral("--unlock"),
                  QStringLiteral("--components=secrets")});
    if (!daemon.waitForStarted())
        return QStringLiteral("gnome-keyring-daemon could not be started (%1)")
            .arg(daemon.errorString());
    // The password of the new login keyring; nobody needs it again.
    daemon.write(QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
    daemon.closeWriteChannel();
    if (!daemon.waitForFinished(30000) || daemon.exitStatus() != QProcess::NormalExit ||
        daemon.exitCode() != 0)
        return QStringLiteral("gnome-keyring-daemon did not start its keyring");
    return std::nullopt;
}

QProcessEnvironment PrivateKeyring::sessionFor(QProcessEnvironment environment) const {
    environment.insert(busVariable, address_);
    return environment;
}

} // namespace harness
