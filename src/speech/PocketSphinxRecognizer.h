// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/SpeechRecognizer.h"

struct cmd_ln_s;
struct ps_decoder_s;

namespace speech {

// Offline English recognition with PocketSphinx and the US English model: an acoustic
// model, a language model and a pronunciation dictionary under one folder.
class PocketSphinxRecognizer : public SpeechRecognizer {
public:
    // The folder of Debian's pocketsphinx-en-us, or PARLOVA_SPEECH_MODEL when set.
    static QString defaultModelFolder();

    explicit PocketSphinxRecognizer(QString modelFolder = defaultModelFolder());
    ~PocketSphinxRecognizer() override;
    PocketSphinxRecognizer(const PocketSphinxRecognizer&) = delete;
    PocketSphinxRecognizer& operator=(const PocketSphinxRecognizer&) = delete;

    std::optional<DictationFailure> load() override;
    void beginUtterance() override;
    Progress feed(std::span<const qint16> samples) override;
    QString endUtterance() override;

private:
    QString hypothesis() const;

    const QString modelFolder_;
    cmd_ln_s* config_ = nullptr;
    ps_decoder_s* decoder_ = nullptr;
    bool inUtterance_ = false;
};

} // namespace speech
