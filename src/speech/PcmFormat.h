// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace speech {

// Interleaved little-endian PCM as a device or a file lays it out.
struct PcmFormat {
    // The sample encodings QAudioFormat knows: unsigned 8-bit, signed 16- and 32-bit, and
    // 32-bit float with full scale at ±1.
    enum class Sample { UInt8, Int16, Int32, Float };

    Sample sample = Sample::Int16;
    int channels = 1;
    int sampleRate = 16000;

    int bytesPerSample() const {
        return sample == Sample::UInt8 ? 1 : sample == Sample::Int16 ? 2 : 4;
    }
    int bytesPerFrame() const { return bytesPerSample() * channels; }
    bool isValid() const { return channels > 0 && sampleRate > 0; }
};

} // namespace speech
