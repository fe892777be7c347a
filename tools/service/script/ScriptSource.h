// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "script/ScriptFile.h"

#include <QString>

#include <atomic>
#include <optional>

namespace service {

// The script file of --script. It is read again for every chat request, so a test can
// change it between requests; the n-th request gets the n-th answer (the last repeats).
class ScriptSource {
public:
    explicit ScriptSource(QString path) : path_(std::move(path)) {}

    // The answer for the next chat request, or nothing with `error` set.
    std::optional<ScriptAnswer> next(QString& error);
    // Reads the file once to report a broken script at start-up.
    QString check() const;

private:
    Script read() const;

    QString path_;
    std::atomic<int> requests_{0};
};

} // namespace service
