// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace history {

namespace {

// flock() belongs to the opened file, not to its name. Comparing device and inode shows whether
// the path still leads to the locked file; a path that is gone counts as different.
bool sameFile(int fd, const QByteArray& path) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::stat(path.constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

HistoryFileLock::HistoryFileLock(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // A removal that held the lock meanwhile leaves the lock on a file that is gone.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // O_CREAT on each attempt makes the file again after a removal. O_CLOEXEC keeps the
        // descriptor, and the lock with it, from living on in a program started from here.
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        if (::flock(fd, LOCK_SH) == 0 && sameFile(fd, native)) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
}

// Closing the descriptor also releases the lock.
HistoryFileLock::~HistoryFileLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

HistoryRemoval::HistoryRemoval(QString path) : path_(std::move(path)) {
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        // Saved at once, because later calls may overwrite errno before remove() reports it.
        openError_ = errno;
        return;
    }
    // LOCK_NB makes this fail at once instead of waiting for a window to close.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        inUse_ = true;
        ::close(fd_);
        fd_ = -1;
    }
}

HistoryRemoval::~HistoryRemoval() {
    if (fd_ >= 0)
        ::close(fd_);
}

HistoryRemoval::Outcome HistoryRemoval::remove(QString& error) {
    if (inUse_) {
        error = QStringLiteral("a window uses it");
        return Outcome::Failed;
    }
    // A missing database is no failure: the run goes on, so that side files left without one are
    // still removed.
    if (fd_ < 0 && openError_ != ENOENT) {
        error = QString::fromLocal8Bit(std::strerror(openError_));
        return Outcome::Failed;
    }
    Outcome outcome = fd_ >= 0 ? Outcome::Removed : Outcome::NothingThere;
    QFile database(path_);
    if (fd_ >= 0 && !database.remove()) {
        error = database.errorString();
        return Outcome::Failed;
    }
    // Without its database a WAL would be read into the next one made here.
    for (const QString& side : historySideFiles()) {
        QFile file(path_ + side);
        // A failure here does not end the loop, so the other side file is still tried; `error`
        // keeps the last reason.
        if (file.exists() && !file.remove()) {
            error = file.errorString();
            outcome = Outcome::Failed;
        }
    }
    return outcome;
}

} // namespace history
