// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace speech {

// A whole WAV recording of 16 kHz mono 16-bit samples (little-endian, as the recogniser gets
// them), with the plain 44-byte header every reader takes.
QByteArray wavFile(QByteArrayView samples);

} // namespace speech
