// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/AudioSource.h"
#include "speech/PcmConverter.h"

#include <QFile>
#include <QTimer>

#include <optional>

namespace speech {

// Speaks a recording as a microphone would: a RIFF/WAVE file of PCM or float samples, or a
// headerless .raw file of 16 kHz mono signed 16-bit little-endian samples. It is read a piece
// at a time, so a long recording never sits in memory whole.
class AudioFileSource : public AudioSource {
    Q_OBJECT

public:
    enum class Pace {
        RealTime,  // a 100 ms piece every 100 ms
        Immediate, // a piece on each turn of the event loop
    };

    explicit AudioFileSource(QString path, Pace pace = Pace::RealTime, QObject* parent = nullptr);

    void start() override;
    void stop() override;

private:
    // Why the recording cannot be read, naming it; nothing when it can.
    std::optional<QString> open();
    void deliverNext();
    QString name() const;

    const QString path_;
    const Pace pace_;
    QFile file_;
    std::optional<PcmConverter> converter_;
    qint64 dataLeft_ = 0;
    QByteArray converted_;
    QTimer timer_;
};

} // namespace speech
