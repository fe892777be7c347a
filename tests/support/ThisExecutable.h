// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <optional>

namespace testsupport {

// Runs this test executable again, as a process of its own, with `arguments` (and `environment`
// when given); its main() picks the mode from the first one. For checks that must not share this
// process's state, such as QSettings' per-process cache of a file. Returns what it wrote to
// standard output, or nothing when it did not exit with 0 within `timeoutMs`.
inline std::optional<QByteArray>
runThisExecutable(const QStringList& arguments, int timeoutMs = 10000,
                  const std::optional<QProcessEnvironment>& environment = std::nullopt) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (environment)
        child.setProcessEnvironment(*environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(timeoutMs) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        return std::nullopt;
    return child.readAllStandardOutput();
}

} // namespace testsupport
