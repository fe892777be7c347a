// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChildProgram.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace harness {

namespace {

// A log holds prompts, answers and the user record: private to this user (0600 in a 0700
// folder). It is appended to, never truncated: a window already open may write to it.
bool preparePrivateLog(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    QFile log(path);
    return QDir().mkpath(folder) &&
           QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
           log.open(QIODevice::Append) && log.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

// Ties one child process to the lifetime of an object: start() launches it, readLine() and
// running() follow it, and the destructor stops it. The calls block on QProcess itself, so they
// work without a running event loop.
ChildProgram::~ChildProgram() {
    stop();
}

bool ChildProgram::start(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment, const QString& logFile,
                         StandardOutput standardOutput) {
    process_.setProcessEnvironment(environment);
    logProblem_.clear();
    const bool kept = standardOutput == StandardOutput::Kept;
    if (logFile.isEmpty()) {
        process_.setProcessChannelMode(kept ? QProcess::ForwardedErrorChannel
                                            : QProcess::ForwardedChannels);
    } else if (!preparePrivateLog(logFile)) {
        logProblem_ = QStringLiteral("cannot write the log %1").arg(logFile);
        return false;
    } else if (kept) {
        process_.setStandardErrorFile(logFile, QIODevice::Append);
    } else {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(logFile, QIODevice::Append);
    }
    process_.start(program, arguments);
    return process_.waitForStarted();
}

QString ChildProgram::errorText() const {
    return logProblem_.isEmpty() ? process_.errorString() : logProblem_;
}

std::optional<QString> ChildProgram::readLine(int timeoutMs) {
    // One deadline covers the whole line: output that arrives in pieces without a newline loops
    // again but gets no extra time.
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
    // In the worst case this blocks for about ten seconds, five for each wait.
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
