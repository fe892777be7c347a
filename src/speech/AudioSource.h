// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/DictationProblem.h"

#include <QByteArray>
#include <QObject>

namespace speech {

// The recogniser's audio format: 16 kHz, one channel, signed 16-bit samples in the
// machine's byte order.
inline constexpr int kSampleRate = 16000;

// Where dictation's audio comes from: the microphone, or a recording that tests and the
// demo speak through the same path. A source converts whatever it reads to the recogniser's
// format before it hands it on, and it never stores or sends the audio anywhere.
class AudioSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts delivering audio. A source that cannot start reports failed(), after start()
    // has returned.
    virtual void start() = 0;
    // Stops delivering audio; no signal follows once it has returned.
    virtual void stop() = 0;

protected:
    // A new run of the source begins: whatever was queued for the last one is dropped.
    // stop() calls it.
    void beginRun() { ++run_; }
    quint64 currentRun() const { return run_; }
    // Reports `failure` from the event loop (start() may be where it showed), unless the
    // source has stopped or started again by then.
    void failLater(const DictationFailure& failure) {
        QMetaObject::invokeMethod(
            this,
            [this, run = run_, failure] {
                if (run == run_)
                    emit failed(failure);
            },
            Qt::QueuedConnection);
    }

signals:
    // The next piece of audio in the recogniser's format (a whole number of samples).
    void audio(const QByteArray& samples);
    // The source has nothing more to give (a recording ended).
    void ended();
    // The source cannot give audio.
    void failed(const speech::DictationFailure& failure);

private:
    quint64 run_ = 0;
};

} // namespace speech
