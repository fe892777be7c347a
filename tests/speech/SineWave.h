// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/AudioSource.h"
#include "speech/PcmFormat.h"

#include <QByteArray>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <numbers>
#include <span>

// Makes a known tone as sample bytes and measures how much of that tone is left in 16-bit output.
// A test encodes a sine with encodeSine, sends it through the code under test and gives the result
// to fitSine, which returns its amplitude and whatever else is in it. The metatype line lets
// PcmFormat be a column in QtTest data tables.
Q_DECLARE_METATYPE(speech::PcmFormat)

namespace testsignal {

// `seconds` of a sine in `format`, little-endian, on every channel but those past `loudChannels`,
// which stay silent.
inline QByteArray encodeSine(const speech::PcmFormat& format, double frequency, double amplitude,
                             double seconds, int loudChannels) {
    using Sample = speech::PcmFormat::Sample;
    QByteArray bytes;
    const int frames = int(std::lround(seconds * format.sampleRate));
    for (int frame = 0; frame < frames; ++frame) {
        const double value =
            amplitude * std::sin(2 * std::numbers::pi * frequency * frame / format.sampleRate);
        for (int channel = 0; channel < format.channels; ++channel) {
            const double v = channel < loudChannels ? value : 0.0;
            char sample[4];
            switch (format.sample) {
            case Sample::UInt8:
                // Unsigned 8-bit audio has its zero at 128, so silence is 128 and 0.5 becomes 128
                // + 63.5, rounded to 192.
                sample[0] = char(quint8(std::lround(128 + v * 127)));
                break;
            case Sample::Int16:
                qToLittleEndian(qint16(std::lround(v * 32767)), sample);
                break;
            case Sample::Int32:
                qToLittleEndian(qint32(std::lround(v * 2147483647.0)), sample);
                break;
            case Sample::Float:
                qToLittleEndian(std::bit_cast<quint32>(float(v)), sample);
                break;
            }
            bytes.append(sample, format.bytesPerSample());
        }
    }
    return bytes;
}

// How much of the recogniser-format `samples` is a sine of `frequency`: its amplitude (1 is
// full scale) and what is left besides it, as an RMS on the same scale.
struct SineFit {
    double amplitude = 0;
    double residual = 0;
};

inline SineFit fitSine(const QByteArray& samples, double frequency) {
    // Integer division drops an odd last byte.
    const std::span<const qint16> x(reinterpret_cast<const qint16*>(samples.constData()),
                                    std::size_t(samples.size()) / sizeof(qint16));
    if (x.empty())
        return {};
    const double step = 2 * std::numbers::pi * frequency / speech::kSampleRate;
    double cosine = 0;
    double sine = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        cosine += x[n] / 32768.0 * std::cos(step * double(n));
        sine += x[n] / 32768.0 * std::sin(step * double(n));
    }
    // The mean of a squared sine is one half, so the sums are doubled. This is exact over whole
    // periods: 500 Hz at 16 kHz repeats every 32 samples.
    cosine *= 2.0 / double(x.size());
    sine *= 2.0 / double(x.size());
    double left = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double rest = x[n] / 32768.0 - cosine * std::cos(step * double(n)) -
                            sine * std::sin(step * double(n));
        left += rest * rest;
    }
    // Joining both parts with hypot makes the amplitude independent of phase, so a delay in the
    // output does not matter.
    return {std::hypot(cosine, sine), std::sqrt(left / double(x.size()))};
}

} // namespace testsignal
