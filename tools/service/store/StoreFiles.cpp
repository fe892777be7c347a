// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/StoreFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace service {

namespace {

// Marks a store as in use with flock() on the database file itself. StoreInUse holds a shared
// lock, so several can exist at once, while removeStore() needs the exclusive one and deletes only
// when it gets it. Opening here does not create the file, so a StoreInUse must be made after the
// database exists. O_CLOEXEC keeps a started program from inheriting the descriptor and, with it,
// the lock.
int openForLock(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}

} // namespace

// SQLite locks with fcntl(); flock() locks are apart from those on Linux, so this one never
// meets SQLite's own.
StoreInUse::StoreInUse(const QString& databasePath) : fd_(openForLock(databasePath)) {
    // Waits while a removal holds the exclusive lock.
    if (fd_ >= 0)
        ::flock(fd_, LOCK_SH);
}

// Closing the descriptor also releases the lock.
StoreInUse::~StoreInUse() {
    if (fd_ >= 0)
        ::close(fd_);
}

StoreRemoval removeStore(const QString& databasePath, QString& error) {
    const int fd = openForLock(databasePath);
    if (fd < 0) {
        if (errno == ENOENT)
            return StoreRemoval::NothingThere;
        error = QString::fromLocal8Bit(std::strerror(errno));
        return StoreRemoval::Failed;
    }
    // LOCK_NB makes this return at once instead of waiting for a running service to end.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return StoreRemoval::InUse;
    }
    StoreRemoval outcome = StoreRemoval::Removed;
    // The empty suffix is the database, removed last: a run cut short before that leaves it in
    // place, so the next call can lock it and finish.
    for (const QString& suffix :
         {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal"), QString()}) {
        QFile file(databasePath + suffix);
        // A side file that is absent is no failure. After a failed removal the loop goes on, and
        // `error` keeps the last reason.
        if (file.exists() && !file.remove()) {
            error = file.errorString();
            outcome = StoreRemoval::Failed;
        }
    }
    ::close(fd);
    return outcome;
}

} // namespace service
