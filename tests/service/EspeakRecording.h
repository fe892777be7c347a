// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/PcmConverter.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QtEndian>

namespace servicetest {

// espeak-ng saying `text` with `voice` ("de", "tr"), as the watch records: 16 kHz mono 16-bit
// samples. Empty without espeak-ng.
inline QByteArray espeakRecording(const QString& voice, const QString& text) {
    QProcess espeak;
    espeak.start("espeak-ng", {"-v", voice, "--stdout", text});
    if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0)
        return {};
    const QByteArray wav = espeak.readAllStandardOutput();
    const qsizetype header = 44; // espeak-ng writes the plain header, mono 16-bit
    if (wav.size() <= header)
        return {};
    const int rate = int(qFromLittleEndian<quint32>(wav.constData() + 24));
    speech::PcmConverter converter({speech::PcmFormat::Sample::Int16, 1, rate});
    return converter.convert(QByteArrayView(wav).sliced(header));
}

} // namespace servicetest
