// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Diagnostics.h"

#include <QMutex>
#include <QStringList>

namespace testsupport {

// Collects every diagnostic line written while it lives.
class DiagnosticsCapture {
public:
    DiagnosticsCapture() {
        // The sink holds a pointer to this object, so the object must not be copied and must take
        // the sink away before its members are destroyed.
        platform::setDiagnosticSink([this](const QString& line) {
            QMutexLocker lock(&mutex_);
            lines_.append(line);
        });
    }
    // Sets an empty sink, not the one that was there before, so captures cannot be nested: when
    // the inner one ends, the outer one stops collecting too.
    ~DiagnosticsCapture() { platform::setDiagnosticSink({}); }
    DiagnosticsCapture(const DiagnosticsCapture&) = delete;
    DiagnosticsCapture& operator=(const DiagnosticsCapture&) = delete;

    // Returns a copy made under the lock, so a caller can walk through it while other threads add
    // lines.
    QStringList lines() const {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    void clear() {
        QMutexLocker lock(&mutex_);
        lines_.clear();
    }
    bool contains(const QString& text) const {
        QMutexLocker lock(&mutex_);
        for (const QString& line : lines_)
            if (line.contains(text))
                return true;
        return false;
    }

private:
    mutable QMutex mutex_;
    QStringList lines_;
};

} // namespace testsupport
