// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <cstdlib>
#include <span>

namespace testsupport {

// How much of `audio` (mono 16-bit samples at `sampleRate`) is clearly louder than silence,
// in seconds.
inline double loudSeconds(const QByteArray& audio, int sampleRate = 16000) {
    const std::span<const qint16> samples{reinterpret_cast<const qint16*>(audio.constData()),
                                          std::size_t(audio.size()) / sizeof(qint16)};
    qsizetype loud = 0;
    for (qint16 sample : samples)
        loud += std::abs(int(sample)) > 1000;
    return double(loud) / sampleRate;
}

} // namespace testsupport
