// SPDX-License-Identifier: GPL-3.0-or-later
#include "VirtualDisplay.h"

namespace harness {

bool VirtualDisplay::start(const QString& logFile, int timeoutMs) {
    // -displayfd 1: the server writes its display number to standard output when it is ready.
    if (!server_.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
             QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
             QStringLiteral("tcp")},
            QProcessEnvironment::systemEnvironment(), logFile, ChildProgram::StandardOutput::Kept))
        return false;
    const std::optional<QString> number = server_.readLine(timeoutMs);
    bool isNumber = false;
    if (number)
        number->toUInt(&isNumber);
    if (!isNumber) {
        server_.stop();
        return false;
    }
    name_ = QLatin1Char(':') + *number;
    return true;
}

} // namespace harness
