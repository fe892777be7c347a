// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/PcmConverter.h"

#include "speech/AudioSource.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

namespace speech {

// Brings every sample encoding to the signed 16-bit scale, mixes each frame to one value and
// resamples it in whole-number steps. convert() cuts the input into frames, decode() scales their
// samples, push() changes the rate and append() rounds and stores the result. What is left between
// calls stays in the members, so one converter serves one continuous stream, whose pieces must
// come in order.
PcmConverter::PcmConverter(const PcmFormat& format) : format_(format) {
    Q_ASSERT(format.isValid());
    // From 44100 Hz the common divisor is 100, so inStep_ is 441 and outStep_ 160.
    const qint64 common = std::gcd(qint64(format.sampleRate), qint64(kSampleRate));
    inStep_ = format.sampleRate / common;
    outStep_ = kSampleRate / common;
}

QByteArray PcmConverter::convert(QByteArrayView input) {
    const int frameBytes = format_.bytesPerFrame();
    QByteArray output;

    const auto convertFrame = [&](const char* frame) {
        double sum = 0;
        for (int channel = 0; channel < format_.channels; ++channel)
            sum += decode(frame + channel * format_.bytesPerSample());
        push(sum / format_.channels, output);
    };

    // The frame cut by the last piece comes first. A piece too short to complete it is stored
    // whole and yields no output.
    if (!partialFrame_.isEmpty()) {
        const qsizetype missing = frameBytes - partialFrame_.size();
        partialFrame_.append(input.first(std::min(missing, input.size())));
        input = input.sliced(std::min(missing, input.size()));
        if (partialFrame_.size() < frameBytes)
            return output;
        convertFrame(partialFrame_.constData());
        partialFrame_.clear();
    }
    const qsizetype whole = input.size() / frameBytes * frameBytes;
    for (qsizetype offset = 0; offset < whole; offset += frameBytes)
        convertFrame(input.data() + offset);
    partialFrame_ = input.sliced(whole).toByteArray();
    return output;
}

double PcmConverter::decode(const char* sample) const {
    switch (format_.sample) {
    case PcmFormat::Sample::UInt8:
        // Unsigned 8-bit has its zero line at 128: 0 becomes -32768 and 255 becomes 32512.
        return (int(quint8(*sample)) - 128) * 256.0;
    case PcmFormat::Sample::Int16:
        return qFromLittleEndian<qint16>(sample);
    case PcmFormat::Sample::Int32:
        return qFromLittleEndian<qint32>(sample) / 65536.0;
    case PcmFormat::Sample::Float: {
        const float value = std::bit_cast<float>(qFromLittleEndian<quint32>(sample));
        // A recording may hold anything; NaN would poison the averages that follow.
        return std::isnan(value) ? 0.0 : std::clamp(double(value), -1.0, 1.0) * 32768.0;
    }
    }
    return 0;
}

void PcmConverter::push(double value, QByteArray& output) {
    // At 441 to 160 the third frame gives 121 ticks to the first output and its other 39 to the
    // second.
    if (inStep_ > outStep_) {
        qint64 remaining = outStep_;
        while (remaining > 0) {
            const qint64 taken = std::min(remaining, inStep_ - covered_);
            sum_ += value * double(taken);
            covered_ += taken;
            remaining -= taken;
            if (covered_ == inStep_) {
                append(sum_ / double(inStep_), output);
                sum_ = 0;
                covered_ = 0;
            }
        }
        return;
    }
    // Positions count from the previous frame; the first frame is the first output.
    if (!hasPrevious_) {
        hasPrevious_ = true;
        append(value, output);
        position_ = inStep_;
    } else {
        // From 8000 Hz the steps are 1 and 2: each later frame gives the midpoint, then its own
        // value. Equal rates pass every value through.
        for (; position_ <= outStep_; position_ += inStep_)
            append(previous_ + (value - previous_) * double(position_) / double(outStep_), output);
        position_ -= outStep_;
    }
    previous_ = value;
}

void PcmConverter::append(double value, QByteArray& output) {
    // Clamping comes before the cast because a float sample of 1.0 arrives as 32768, one more than
    // qint16 holds.
    const auto sample = qint16(std::lround(std::clamp(value, -32768.0, 32767.0)));
    output.append(reinterpret_cast<const char*>(&sample), sizeof sample);
}

} // namespace speech
