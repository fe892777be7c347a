// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/PcmFormat.h"

#include <QByteArray>
#include <QByteArrayView>

namespace speech {

// Turns PCM of any PcmFormat into the recogniser's format, piece by piece: the channels are
// averaged to one, and the rate is changed to 16 kHz by linear interpolation going up and by
// averaging over each output sample's span going down, which keeps the frequencies above the
// new limit from folding back into speech. Pieces may split a frame anywhere; the output is
// the same however the input is cut.
class PcmConverter {
public:
    // `format` must be valid.
    explicit PcmConverter(const PcmFormat& format);

    const PcmFormat& format() const { return format_; }

    // The next piece of input in; the whole 16 kHz samples it completes out, in the machine's
    // byte order. A partial frame at the end is kept for the next piece.
    QByteArray convert(QByteArrayView input);

private:
    double decode(const char* sample) const;
    void push(double value, QByteArray& output);
    static void append(double value, QByteArray& output);

    PcmFormat format_;
    QByteArray partialFrame_;
    // The rates divided by their greatest common divisor: an input frame spans outStep_ ticks
    // and an output sample inStep_, so positions stay exact whole numbers.
    qint64 inStep_ = 1;
    qint64 outStep_ = 1;
    // Going down: the sum of the input over the current output span and how much of it is
    // covered so far.
    double sum_ = 0;
    qint64 covered_ = 0;
    // Going up: the previous input frame and the next output's distance past it.
    double previous_ = 0;
    qint64 position_ = 0;
    bool hasPrevious_ = false;
};

} // namespace speech
