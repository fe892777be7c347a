// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace demo {

// The three programs the demo runs.
struct Programs {
    QString watch;
    QString service;
    QString phone;

    // The ones built next to the demo, or those installed under a prefix.
    static Programs built();
    static Programs installedUnder(const QString& prefix);
};

struct DemoOptions {
    QString prompt;        // typed, or
    QString dictationFile; // a recording the watch hears as its microphone
    // The watch starts with --listen and listens by itself instead of being tapped.
    bool listen = false;
    // Or instead: this prompt typed into the most recent past chat, opened from the history;
    // or the history's list printed as the screen shows it.
    QString lastChatPrompt;
    bool showHistory = false;
    QString screenshotFile;
    // With read-aloud on, where to save as WAV what the watch says while it reads the answer.
    QString readAloudFile;
    bool round = false;
    // The service transcribes (--transcribe-upstream): the watch's setting is on for the run.
    bool sendRecordings = false;
    Programs programs;
    // Passed on to the service the demo starts (--upstream, --model, --api-key-file,
    // --system-prompt, --transcribe-upstream, --transcribe-model).
    QStringList serviceOptions;
};

struct ParsedDemoOptions {
    std::optional<DemoOptions> options; // absent on --help or a usage error
    QString error;                      // what is wrong; empty for --help
    QString usage;
};

// Reads the command line (arguments[0] is the program); file names are made absolute
// against the current folder.
ParsedDemoOptions parseDemoOptions(const QStringList& arguments);

} // namespace demo
