// SPDX-License-Identifier: GPL-3.0-or-later
#include "RequestLog.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>

namespace service {

namespace {
// Builds the text of a request's log line and writes log lines with a UTC time in front. One mutex
// guards both the sink and the output, so lines from several threads do not mix.
std::mutex logMutex;
std::function<void(const QString&)> logSink;
} // namespace

QString requestLogLine(const QString& method, const QString& path, int status, qint64 ms) {
    // A decoded path may hold line breaks; one request stays one line.
    QString printable = path;
    for (QChar& c : printable)
        if (!c.isPrint())
            c = '?';
    return QString("%1 %2 %3 %4 ms").arg(method, printable).arg(status).arg(ms);
}

void writeLog(const QString& text) {
    const QString line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + ' ' + text;
    std::lock_guard lock(logMutex);
    if (logSink) {
        // Runs with the mutex held, so a sink must not call writeLog() or setLogSink() itself: it
        // would deadlock.
        logSink(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

void setLogSink(std::function<void(const QString&)> sink) {
    std::lock_guard lock(logMutex);
    logSink = std::move(sink);
}

} // namespace service
