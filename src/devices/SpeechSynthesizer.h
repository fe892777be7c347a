// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/SpeechOutput.h"

#include <QStringList>

#include <functional>

class QThread;

namespace devices {

class SpeechEngineHost;

// The voice that reads answers, through Qt TextToSpeech: the first of the engines that has a
// voice for the language; by default speech-dispatcher, whose espeak-ng voices speak
// English, German and Turkish. The engine lives on a thread of its own: starting it takes
// about two seconds (speech-dispatcher lists every voice of every module), which the window
// must not wait for. It starts at the first prepare(), not with the window, and not at all
// without a sound output. Its thread is waited for a bounded time only: speech-dispatcher's
// client can hang for good in its opening on a server that does not answer.
class SpeechSynthesizer : public speech::SpeechOutput {
    Q_OBJECT

public:
    // The engines to try, best first.
    static QStringList defaultEngines();
    // Whether the sound server has an output (Qt Multimedia's view, as speech-dispatcher's).
    static bool hasSoundOutput();
    // How long the voice's thread is waited for when the voice goes.
    static constexpr int kLongestQuitMs = 1000;

    explicit SpeechSynthesizer(QStringList engines = defaultEngines(),
                               std::function<bool()> soundOutput = hasSoundOutput,
                               QObject* parent = nullptr);
    ~SpeechSynthesizer() override;

    void prepare(const QString& language) override;
    void setRate(double rate) override;
    void say(const QString& text) override;
    void stop() override;

private:
    void engineOpened(int problem);
    void engineSaid(int event, quint64 text);

    const std::function<bool()> soundOutput_;
    QThread* thread_;
    SpeechEngineHost* host_;
    // A text was given and its end is still to be reported; counted, so that the end of a
    // stopped text is not taken for the end of the next.
    quint64 saying_ = 0;
    quint64 lastText_ = 0;
    bool begun_ = false;
};

} // namespace devices
