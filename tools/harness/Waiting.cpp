// SPDX-License-Identifier: GPL-3.0-or-later
#include "Waiting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <csignal>

namespace harness {

namespace {

// Lets SIGINT and SIGTERM end waits early. The handler only stores the signal number here, and
// waitUntil() checks it between polls. It is never reset, so after one interrupt later waits fail
// at once.
volatile std::sig_atomic_t interruptSignal = 0;

void noteInterrupt(int signal) {
    interruptSignal = signal;
}

constexpr int pollMs = 200;

} // namespace

void endWaitsOnInterrupt() {
    std::signal(SIGINT, noteInterrupt);
    std::signal(SIGTERM, noteInterrupt);
}

bool interrupted() {
    return interruptSignal != 0;
}

bool waitUntil(int timeoutMs, const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!interrupted()) {
        // Tested before the deadline, so a condition that comes true during the last slice still
        // counts.
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        const int slice = int(std::min<qint64>(pollMs, deadline.remainingTime()));
        QCoreApplication::processEvents(QEventLoop::AllEvents, slice);
        QThread::msleep(ulong(slice));
    }
    return false;
}

bool pause(int ms) {
    // The condition never holds, so only a timeout or an interrupt ends this wait.
    waitUntil(ms, [] { return false; });
    return !interrupted();
}

} // namespace harness
