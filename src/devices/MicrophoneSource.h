// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/AudioSource.h"
#include "speech/PcmConverter.h"

#include <QAudio>

#include <optional>

class QAudioSource;
class QIODevice;

namespace devices {

// Dictation's audio from the default microphone, in 16 kHz mono when the device offers it and
// converted from the device's own format when not.
class MicrophoneSource : public speech::AudioSource {
    Q_OBJECT

public:
    explicit MicrophoneSource(QObject* parent = nullptr);
    ~MicrophoneSource() override;

    void start() override;
    void stop() override;

private:
    void readAvailable();
    void checkForError();
    void fail(const speech::DictationFailure& failure);

    QAudioSource* input_ = nullptr;
    QIODevice* device_ = nullptr;
    std::optional<speech::PcmConverter> converter_;
};

} // namespace devices
