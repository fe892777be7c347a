// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

namespace service {

// What a text became: a WAV file, or the status and line of a failure.
struct SpokenAudio {
    int status = 200;
    QString error;
    QByteArray wav;
    bool ok() const { return status == 200; }
};

struct VoiceConfig {
    QString program;                 // Piper's command line program
    QString model;                   // the voice's ONNX file, its .onnx.json beside it
    int longestMilliseconds = 30000; // for one text
};

// Speaks texts with the installed Piper voice: one run of its program for each text, which goes
// in on its standard input (never on its command line) and comes back as a 16-bit WAV file on
// its standard output. One text at a time: each run loads the voice into about 230 MB.
class VoiceEngine {
public:
    // The longest text, in characters; the watch sends a sentence at a time.
    static constexpr qsizetype maxTextLength = 2000;

    explicit VoiceEngine(VoiceConfig config) : config_(std::move(config)) {}

    // Whether the program and the voice's two files are there.
    bool installed() const;
    // `rate` from -1 (half as fast) to 1 (twice as fast); 0 is the voice's own pace.
    SpokenAudio speak(const QString& text, double rate = 0);

private:
    const VoiceConfig config_;
    std::mutex running_;
};

} // namespace service
