// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace phone {

namespace {

const QString key = QStringLiteral("deviceID");

QString reason(const QString& what, const QString& path) {
    return QStringLiteral("cannot %1 %2: %3")
        .arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// The identifier alone signs a device in, so its file is private to this user: its folder
// is made 0700 and the file 0600 before QSettings writes a byte (QSettings keeps the mode
// of a file it replaces), and either one left more open by an older version is tightened.
// Returns the reason on failure.
std::optional<QString> makePrivate(const QString& filePath) {
    const QString folder = QFileInfo(filePath).absolutePath();
    // The folders above belong to the user's config home; only the last one is ours.
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
        return QStringLiteral("cannot create the folder of %1").arg(folder);
    const QByteArray folderName = QFile::encodeName(folder);
    if (::mkdir(folderName.constData(), 0700) != 0 && errno != EEXIST)
        return reason(QStringLiteral("create"), folder);
    struct stat info {};
    if (::stat(folderName.constData(), &info) != 0)
        return reason(QStringLiteral("inspect"), folder);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(folder);
    if (info.st_uid != ::getuid())
        return QStringLiteral("%1 belongs to another user").arg(folder);
    if ((info.st_mode & 07777) != 0700 && ::chmod(folderName.constData(), 0700) != 0)
        return reason(QStringLiteral("make private"), folder);

    const QByteArray fileName = QFile::encodeName(filePath);
    const int fd = ::open(fileName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return reason(QStringLiteral("open"), filePath);
    const bool made =
        ::fstat(fd, &info) == 0 && ((info.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0);
    const int madeErrno = errno;
    ::close(fd);
    errno = madeErrno;
    if (!made)
        return reason(QStringLiteral("make private"), filePath);
    return std::nullopt;
}

} // namespace

DeviceIdentity::DeviceIdentity(QString filePath) : filePath_(std::move(filePath)) {}

QString DeviceIdentity::defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/parlova-phone/phone.ini");
}

std::optional<QString> DeviceIdentity::identifier() const {
    if (const std::optional<QString> problem = makePrivate(filePath_)) {
        std::fprintf(stderr, "parlova-phone: %s\n", qPrintable(*problem));
        return std::nullopt;
    }
    QSettings store(filePath_, QSettings::IniFormat);
    const QString kept = store.value(key).toString();
    if (!kept.isEmpty())
        return kept;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    store.setValue(key, made);
    store.sync();
    if (store.status() != QSettings::NoError)
        return std::nullopt;
    return made;
}

DeviceIdentity::Forgetting DeviceIdentity::forget(QString& error) const {
    QFile file(filePath_);
    if (!file.exists())
        return Forgetting::NothingKept;
    if (!file.remove()) {
        error = file.errorString();
        return Forgetting::Failed;
    }
    return Forgetting::Forgotten;
}

} // namespace phone
