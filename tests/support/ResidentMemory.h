// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>

namespace testsupport {

// A memory figure of this process from /proc, in MiB: "VmHWM" is the peak resident size so
// far, "VmRSS" the current one.
inline double residentMiB(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

inline double peakResidentMiB() {
    return residentMiB("VmHWM");
}

// Starts the peak resident size ("VmHWM") over from the current one; false where the kernel
// does not allow it.
inline bool resetPeakResident() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace testsupport
