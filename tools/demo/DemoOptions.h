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
    QString screenshotFile;
    // With read-aloud on, where to save as WAV what the watch says while it reads the answer.
    QString readAloudFile;
    bool round = false;
    Programs programs;
    // Passed on to the service the demo starts (--upstream, --model, --api-key-file).
    QStringList upstream;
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
