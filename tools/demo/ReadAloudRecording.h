// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PrivateSoundServer.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace demo {

// What the demo's --read-aloud needs: a sound server of its own whose speaker records what
// the watch says, a speech-dispatcher the watch starts in the server's runtime folder (not the
// desktop's), and preferences of this run in which "Read answers aloud" is on.
class ReadAloudRecording {
public:
    ReadAloudRecording();
    ~ReadAloudRecording();
    ReadAloudRecording(const ReadAloudRecording&) = delete;
    ReadAloudRecording& operator=(const ReadAloudRecording&) = delete;

    // Starts the sound server and writes the preferences; the reason when it cannot.
    std::optional<QString> start();
    // `environment` for the watch: the sound server, its runtime folder (where the companion
    // must look for the watch too) and the preferences of this run.
    QProcessEnvironment environmentFor(QProcessEnvironment environment) const;

    // Records what the speaker plays from now on.
    std::optional<QString> beginRecording();
    // Seconds of clear sound in what was recorded so far.
    double soundSeconds();
    // Ends the recording and saves it as a 16 kHz mono 16-bit WAV file; false when it cannot.
    bool save(const QString& path);
    double recordedSeconds() const;

private:
    void readRecorder();

    harness::PrivateSoundServer server_;
    QTemporaryDir config_;
    QProcess recorder_;
    QByteArray samples_;
};

} // namespace demo
