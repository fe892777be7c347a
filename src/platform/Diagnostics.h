// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

namespace platform {

// Writes one diagnostic line to standard output and flushes it. Safe from any thread.
// Never pass a credential: these lines are meant to be read by people.
void diagnostic(const QString& line);

// A short stand-in for a secret in a diagnostic line: "sha256:" and the first eight hex
// digits of its SHA-256 (of its UTF-8), enough to tell two apart, far too little to use.
QString fingerprint(const QString& secret);

// Redirects diagnostic lines to `sink` instead of standard output; an empty function
// restores standard output. Used by tests and benchmarks.
void setDiagnosticSink(std::function<void(const QString&)> sink);

} // namespace platform
