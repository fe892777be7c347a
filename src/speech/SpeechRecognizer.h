// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/DictationProblem.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace speech {

// A speech-to-text engine. It is made, used and destroyed on the recognition thread, one
// utterance at a time: begin, feed audio in the recogniser's format, end.
class SpeechRecognizer {
public:
    // What the engine has made of the utterance so far.
    struct Progress {
        QString words;         // the best guess of the words so far
        bool inSpeech = false; // someone is speaking in the latest audio
    };

    virtual ~SpeechRecognizer() = default;

    // Loads the model once; why, when it cannot.
    virtual std::optional<DictationFailure> load() = 0;
    virtual void beginUtterance() = 0;
    virtual Progress feed(std::span<const qint16> samples) = 0;
    // Ends the utterance and gives its final words (empty when none were heard).
    virtual QString endUtterance() = 0;
};

using RecognizerFactory = std::function<std::unique_ptr<SpeechRecognizer>()>;

} // namespace speech
