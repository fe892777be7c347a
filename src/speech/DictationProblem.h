// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace speech {

// Why dictation gives no words. The screens turn the code into a line of the interface's
// language; the detail is for the log.
enum class DictationProblem {
    None,
    NoMicrophone,
    MicrophoneUnopened,
    MicrophoneFormatUnreadable,
    MicrophoneStopped,
    SoundSystemFailed,
    NoSound,
    ModelMissing,
    ModelUnreadable,
    RecordingUnreadable,
};

struct DictationFailure {
    DictationProblem problem = DictationProblem::None;
    // One line in English for the log: what failed, naming the recording or the device.
    QString detail;
};

} // namespace speech
