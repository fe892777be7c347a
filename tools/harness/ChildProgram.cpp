// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChildProgram.h"

#include <QDeadlineTimer>

namespace harness {

ChildProgram::~ChildProgram() {
    stop();
}

bool ChildProgram::start(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment, const QString& logFile,
                         StandardOutput standardOutput) {
    process_.setProcessEnvironment(environment);
    const bool kept = standardOutput == StandardOutput::Kept;
    if (logFile.isEmpty()) {
        process_.setProcessChannelMode(kept ? QProcess::ForwardedErrorChannel
                                            : QProcess::ForwardedChannels);
    } else if (kept) {
        process_.setStandardErrorFile(logFile, QIODevice::Truncate);
    } else {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(logFile, QIODevice::Truncate);
    }
    process_.start(program, arguments);
    return process_.waitForStarted();
}

QString ChildProgram::errorText() const {
    return process_.errorString();
}

std::optional<QString> ChildProgram::readLine(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!process_.canReadLine()) {
        if (process_.state() == QProcess::NotRunning || deadline.hasExpired() ||
            !process_.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
    }
    return QString::fromLocal8Bit(process_.readLine()).trimmed();
}

bool ChildProgram::running() {
    // The state changes only when Qt hears of the exit, which this asks for without waiting.
    return process_.state() != QProcess::NotRunning && !process_.waitForFinished(0);
}

void ChildProgram::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void ChildProgram::kill() {
    process_.kill();
    process_.waitForFinished(5000);
}

} // namespace harness
