// SPDX-License-Identifier: GPL-3.0-or-later
#include "phonelink/PhoneLinkAddress.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace phonelink::phoneaddress {

// Chooses where the phone link's Unix socket lives and checks who can get at it. The path is made
// from the environment or the uid, its length is tested against the socket address, and its
// directory is made private to this user. peerUid() and ownUid() give the two values needed to
// tell whether a connected process runs as the same user.
QString defaultSocketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString dir = runtime.isEmpty() ? QStringLiteral("/tmp/parlova-watch-%1").arg(ownUid())
                                          : runtime + QStringLiteral("/parlova-watch");
    return dir + QStringLiteral("/phone-link");
}

bool fitsSocketAddress(const QString& path) {
    const QByteArray encoded = path.toLocal8Bit();
    // Counts encoded bytes, not characters. The strict comparison leaves room for the closing zero
    // byte: with Linux's 108-byte sun_path the longest accepted path is 107 bytes.
    return !encoded.isEmpty() && encoded.size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

std::optional<QString> preparePrivateDirectory(const QString& socketPath) {
    const QByteArray dir = QFileInfo(socketPath).absolutePath().toLocal8Bit();
    // Creates only the last level, so the parent must exist. An existing entry is no failure yet;
    // the checks below decide whether it is acceptable.
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot create %1: %2")
            .arg(QString::fromLocal8Bit(dir), QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    // lstat: a symlink planted in a shared /tmp must not redirect the socket.
    if (::lstat(dir.constData(), &info) != 0)
        return QStringLiteral("cannot inspect %1: %2")
            .arg(QString::fromLocal8Bit(dir), QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a directory").arg(QString::fromLocal8Bit(dir));
    if (info.st_uid != ::getuid())
        return QStringLiteral("%1 belongs to another user").arg(QString::fromLocal8Bit(dir));
    // The mask includes the setuid, setgid and sticky bits, so a mode such as 01700 is also reset
    // to 0700.
    if ((info.st_mode & 07777) != 0700 && ::chmod(dir.constData(), 0700) != 0)
        return QStringLiteral("cannot make %1 private: %2")
            .arg(QString::fromLocal8Bit(dir), QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
}

std::optional<uint> peerUid(qintptr socketDescriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (socketDescriptor < 0 ||
        ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return uint(credentials.uid);
}

uint ownUid() {
    return uint(::getuid());
}

} // namespace phonelink::phoneaddress
