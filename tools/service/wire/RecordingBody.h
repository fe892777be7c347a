// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace service {

// A recording the watch sends to be transcribed: a WAV file of 16 kHz mono 16-bit audio, at
// most a minute of it.
struct RecordingBody {
    QByteArray samples; // the data chunk, little-endian 16-bit
    int status = 200;   // 400 or 413 when the body is refused
    QString error;      // why, for the client

    bool ok() const { return error.isEmpty(); }
    qint64 milliseconds() const { return samples.size() / 32; }
};

RecordingBody readRecordingBody(const QByteArray& body);

} // namespace service
