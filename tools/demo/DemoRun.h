// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChildProgram.h"
#include "DemoOptions.h"
#include "DemoTranscript.h"
#include "PrivateKeyring.h"
#include "ReadAloudRecording.h"
#include "VirtualDisplay.h"
#include "XInput.h"

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>

#include <memory>

namespace demo {

struct ServiceAddress;

// One run of the demo: the programs started as a person starts them, the window driven with
// real input at the places the watch reports, the conversation read from its transcript.
// Everything it started stops when it goes.
class DemoRun {
public:
    explicit DemoRun(DemoOptions options);

    // 0 once an answer is complete, 1 after a failure (said on standard error), 2 for
    // options that cannot work with this watch, 130 when interrupted.
    int run();

private:
    int startService(const ServiceAddress& address);
    int startWatchAndPhone();
    // Turns the watch's "send recordings" setting on in a config folder of this run, which
    // `environment` then points the watch at; what went wrong, if anything.
    std::optional<QString> allowRecordings(QProcessEnvironment& environment);
    int drive();
    int enterPrompt(const QString& prompt);
    int openHistory();
    int printHistory();
    int openLastChat();
    int speakPrompt();
    int tapInputRow();
    int hearReading();
    // Keeps the words the watch is saying, once each.
    void noteSpoken(const DemoTranscript& now);
    bool waitForLine(int timeoutMs, const QString& line) const;
    DemoTranscript transcript() const;
    // Says why the demo stops, unless it was interrupted, and gives the exit code.
    int fail(const QString& why) const;

    const DemoOptions options_;
    const QString logs_;
    const QString transcriptFile_;
    harness::XInput input_;
    quint64 window_ = 0;
    QStringList spokenLines_;
    // Stopped in the reverse order: the watch before its keyring, the display last.
    harness::VirtualDisplay display_;
    harness::ChildProgram service_;
    harness::PrivateKeyring keyring_;
    // Before the watch: its speech-dispatcher is stopped after the watch is.
    std::unique_ptr<ReadAloudRecording> readAloud_;
    harness::ChildProgram watch_;
    harness::ChildProgram phone_;
    QTemporaryDir configHome_;
};

} // namespace demo
