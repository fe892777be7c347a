// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace history {

// The history's file counts as in use while a window holds it open: each store holds a shared
// flock() on it (apart from SQLite's own fcntl() locks on Linux), and a removal asks for it
// exclusively.
class HistoryFileLock {
public:
    // Takes the shared lock on the file at `path`, creating it (0600) when it is not there.
    // Waits while a removal holds it, and follows the file a removal left in its place.
    explicit HistoryFileLock(const QString& path);
    ~HistoryFileLock();
    HistoryFileLock(const HistoryFileLock&) = delete;
    HistoryFileLock& operator=(const HistoryFileLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The removal of the history at `path`: from its start it holds the file exclusively, so that
// no window opens it until it is removed.
class HistoryRemoval {
public:
    enum class Outcome { Removed, NothingThere, Failed };

    explicit HistoryRemoval(QString path);
    ~HistoryRemoval();
    HistoryRemoval(const HistoryRemoval&) = delete;
    HistoryRemoval& operator=(const HistoryRemoval&) = delete;

    // A window holds the file open: nothing is to be removed.
    bool inUse() const { return inUse_; }
    // Removes the database, then the files SQLite keeps beside it (-wal, -shm): in that order,
    // so that a database that stays keeps its commits. `error` says why on Failed.
    Outcome remove(QString& error);

private:
    const QString path_;
    int fd_ = -1;
    int openError_ = 0;
    bool inUse_ = false;
};

// The files SQLite keeps beside a database in WAL mode.
inline const QStringList& historySideFiles() {
    static const QStringList sides{QStringLiteral("-wal"), QStringLiteral("-shm")};
    return sides;
}

} // namespace history
