// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace app {

// What the parlova-watch command line asks for. It is read before the GUI application
// exists, so help, version, sign-out and usage errors need no display.
struct WatchCommandLine {
    enum class Action { OpenWindow, Help, Version, SignOut, UsageError };

    Action action = Action::OpenWindow;
    QString transcriptFile;
    QString screenshotFile;
    // A recording that dictation hears instead of the microphone.
    QString dictationFile;
    bool exitAfterFirstFrame = false;
    // The screen is round: the --round option, or PARLOVA_ROUND_SCREEN=1 from the watch's
    // launcher.
    bool roundScreen = false;
    // Open the chat screen listening as soon as sign-in is done (a running watch does it when
    // this start hands over).
    bool listen = false;
    QString error; // for UsageError: what is wrong
    QString usage; // the help text

    // Whether a watch that runs already can take this start over: not when an option shapes
    // a process of its own (its transcript, recording, screen shape or first frame).
    bool handsOver() const;
};

// Reads the arguments (arguments[0] is the program). Qt's own GUI options are not taken
// here; the QT_* environment variables set the same things.
WatchCommandLine readWatchCommandLine(const QStringList& arguments);

// "parlova-watch 0.1.0" and the service addresses this build talks to.
QString watchVersionText();

} // namespace app
