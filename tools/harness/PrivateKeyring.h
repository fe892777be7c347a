// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChildProgram.h"

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace harness {

// A session bus of its own with a throw-away Secret Service keyring on it, unlocked at once:
// nobody can answer a keyring's password prompt in a headless run. The keyring daemon leaves
// with the bus, and its files with this object.
class PrivateKeyring {
public:
    // What went wrong, or nothing. The bus's own messages go to `logFile`, or where this
    // process's go when it is empty.
    std::optional<QString> start(const QString& logFile = {});
    // `environment` with this bus as its session bus.
    QProcessEnvironment sessionFor(QProcessEnvironment environment) const;
    void stop() { bus_.stop(); }

private:
    QTemporaryDir home_;
    ChildProgram bus_;
    QString address_;
};

} // namespace harness
