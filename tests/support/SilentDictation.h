// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/AudioSource.h"
#include "speech/Dictation.h"
#include "speech/SpeechRecognizer.h"

#include <memory>

namespace testsupport {

// A recording of silence: the source ends at once.
class SilentSource : public speech::AudioSource {
public:
    void start() override {
        beginRun();
        QMetaObject::invokeMethod(
            this,
            [this, run = currentRun()] {
                if (run == currentRun())
                    emit ended();
            },
            Qt::QueuedConnection);
    }
    void stop() override { beginRun(); }
};

// A recogniser that hears no words.
class DeafRecognizer : public speech::SpeechRecognizer {
public:
    std::optional<speech::DictationFailure> load() override { return std::nullopt; }
    void beginUtterance() override {}
    Progress feed(std::span<const qint16>) override { return {}; }
    QString endUtterance() override { return {}; }
};

// English dictation that hears silence and ends with no words.
inline std::unique_ptr<speech::Dictation> silentDictation() {
    return std::make_unique<speech::Dictation>([] { return std::make_unique<SilentSource>(); },
                                               [] { return std::make_unique<DeafRecognizer>(); },
                                               QStringLiteral("en"));
}

} // namespace testsupport
