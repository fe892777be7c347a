// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace service {

// While it lives, the store whose database is at `databasePath` counts as in use: the service
// holds a shared lock on the file for as long as it serves, and a reset asks for it
// exclusively. A lock, rather than a look at a port, because any service may use any store.
class StoreInUse {
public:
    explicit StoreInUse(const QString& databasePath);
    ~StoreInUse();
    StoreInUse(const StoreInUse&) = delete;
    StoreInUse& operator=(const StoreInUse&) = delete;

private:
    int fd_ = -1;
};

enum class StoreRemoval { Removed, NothingThere, InUse, Failed };

// Removes the database at `databasePath` with the files SQLite keeps beside it (-wal, -shm,
// -journal), unless a running service uses it. `error` says why on Failed.
StoreRemoval removeStore(const QString& databasePath, QString& error);

} // namespace service
