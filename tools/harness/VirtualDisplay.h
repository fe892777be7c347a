// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChildProgram.h"

#include <QString>

namespace harness {

// An X server of its own (Xvfb, 640 × 480, no TCP) for windows that nobody sees. The server
// picks a display number no other server holds and reports it once it takes clients, so two
// runs at once do not race for one.
class VirtualDisplay {
public:
    // False when the server did not come up within `timeoutMs`; its messages are in `logFile`.
    bool start(const QString& logFile, int timeoutMs = 10000);
    // ":N", for DISPLAY.
    QString name() const { return name_; }
    void stop() { server_.stop(); }

private:
    ChildProgram server_;
    QString name_;
};

} // namespace harness
