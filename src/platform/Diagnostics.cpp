// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Diagnostics.h"

#include <QCryptographicHash>
#include <QMutex>

#include <cstdio>

namespace platform {

namespace {
// Passes each line to the installed sink or, without one, to standard output. One mutex covers
// both the choice and the writing, so lines from different threads do not interleave.
QMutex sinkMutex;
std::function<void(const QString&)> currentSink;
} // namespace

void diagnostic(const QString& line) {
    QMutexLocker lock(&sinkMutex);
    if (currentSink) {
        // The sink runs with the mutex held and must not call diagnostic() itself: QMutex is not
        // recursive by default.
        currentSink(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString fingerprint(const QString& secret) {
    const QByteArray hash =
        QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("sha256:") + QString::fromLatin1(hash.left(8));
}

void setDiagnosticSink(std::function<void(const QString&)> sink) {
    QMutexLocker lock(&sinkMutex);
    currentSink = std::move(sink);
}

} // namespace platform
