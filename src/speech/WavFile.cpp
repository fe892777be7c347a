// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/WavFile.h"

#include <QtEndian>

namespace speech {

namespace {

// Writes the value byte by byte in little-endian order, as RIFF requires, whatever the byte order
// of the machine.
void append32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void append16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

QByteArray wavFile(QByteArrayView samples) {
    const quint32 rate = 16000;
    const quint16 channels = 1;
    const quint16 bits = 16;
    const quint32 dataSize = quint32(samples.size());
    QByteArray out;
    out.reserve(44 + samples.size());
    out.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the samples. One second of
    // audio has 16000 * 2 = 32000 bytes, which gives 32036 here.
    append32(out, 36 + dataSize);
    out.append("WAVEfmt ");
    append32(out, 16);
    append16(out, 1); // PCM
    append16(out, channels);
    append32(out, rate);
    append32(out, rate * channels * bits / 8);
    append16(out, channels * bits / 8);
    append16(out, bits);
    out.append("data");
    append32(out, dataSize);
    out.append(samples);
    return out;
}

} // namespace speech
