// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/SpeechOutput.h"

#include <QStringList>

#include <memory>

class QTextToSpeech;

namespace devices {

// The voice that reads answers, through Qt TextToSpeech: the first of the engines that has a
// voice for the language; by default speech-dispatcher, whose espeak-ng voices speak
// English, German and Turkish. The engine starts at the first prepare(), not with the window.
class SpeechSynthesizer : public speech::SpeechOutput {
    Q_OBJECT

public:
    // The engines to try, best first.
    static QStringList defaultEngines();

    explicit SpeechSynthesizer(QStringList engines = defaultEngines(), QObject* parent = nullptr);
    ~SpeechSynthesizer() override;

    std::optional<Problem> prepare(const QString& language) override;
    void setRate(double rate) override;
    void say(const QString& text) override;
    void stop() override;

private:
    std::optional<Problem> useEngineFor(const QString& engine, const QLocale& wanted);
    void engineStateChanged();

    const QStringList engines_;
    std::unique_ptr<QTextToSpeech> engine_;
    QString language_;
    double rate_ = 0;
    // A text was given and its end is still to be reported.
    bool saying_ = false;
    bool begun_ = false;
};

} // namespace devices
