// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/PcmFormat.h"

#include <QString>

#include <variant>

class QIODevice;

namespace speech {

// Where a RIFF/WAVE recording keeps its samples and how they are laid out. Only PCM and
// IEEE float, plain or in the extensible layout, are taken; compressed ones are refused.
struct WavHeader {
    PcmFormat format;
    qint64 dataOffset = 0;
    qint64 dataSize = 0;

    // Reads the header of `device` (open, seekable) without loading the chunks it skips.
    // Every declared size is checked against the device's size. On failure, the reason as one
    // line a person reads, naming the recording `name`.
    static std::variant<WavHeader, QString> read(QIODevice& device, const QString& name);
};

} // namespace speech
