// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

namespace service {

// One line per request: method, path, status and duration. Never headers, query or body,
// so no token reaches the log.
QString requestLogLine(const QString& method, const QString& path, int status, qint64 ms);
// Writes `text` as one log line, after the time in ISO 8601 (UTC, milliseconds), to standard
// error or to the sink a test installed.
void writeLog(const QString& text);
// Redirects log lines; an empty function restores standard error.
void setLogSink(std::function<void(const QString&)> sink);

} // namespace service
