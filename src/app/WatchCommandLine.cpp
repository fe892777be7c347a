// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WatchCommandLine.h"

#include "platform/Endpoints.h"

#include <QCommandLineParser>

namespace app {

WatchCommandLine readWatchCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Parlova Watch, the watch client of the "
                                                    "Parlova AI chat service."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption versionOption(
        {QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Show the version and the service addresses, and exit."));
    const QCommandLineOption signOutOption(
        QStringLiteral("sign-out"),
        QStringLiteral("Remove the stored sign-in token from the keyring and the stored "
                       "preferences, usage counts, phone context and chat history, print what "
                       "was removed, and exit. Refused while a watch window runs."));
    const QCommandLineOption transcriptOption(
        QStringLiteral("transcript"),
        QStringLiteral("Keep <file> up to date with what the window shows, as text."),
        QStringLiteral("file"));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("With --transcript: save a picture of the window to <file> when the "
                       "first answer is complete."),
        QStringLiteral("file"));
    const QCommandLineOption firstFrameOption(
        QStringLiteral("exit-after-first-frame"),
        QStringLiteral("Print \"first frame\" and quit once the start screen has been drawn "
                       "(for start-up measurements)."));
    const QCommandLineOption roundOption(
        QStringLiteral("round"),
        QStringLiteral("The screen is round: keep everything inside its circle (also "
                       "PARLOVA_ROUND_SCREEN=1)."));
    const QCommandLineOption dictationFileOption(
        QStringLiteral("dictation-file"),
        QStringLiteral("Dictation hears the recording <file> (WAV, or raw 16 kHz mono 16-bit) "
                       "in real time instead of the microphone."),
        QStringLiteral("file"));
    const QCommandLineOption listenOption(
        QStringLiteral("listen"),
        QStringLiteral("Open the chat screen listening for a spoken prompt as soon as sign-in is "
                       "done. With a watch already open, that one listens."));
    parser.addOptions({helpOption, versionOption, signOutOption, transcriptOption, screenshotOption,
                       firstFrameOption, roundOption, dictationFileOption});
    parser.addOption(listenOption);

    WatchCommandLine commandLine;
    // Without an application object the parser does not know the program's name.
    commandLine.usage = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                  QStringLiteral("parlova-watch"));
    const auto usageError = [&commandLine](const QString& error) {
        commandLine.action = WatchCommandLine::Action::UsageError;
        commandLine.error = error;
        return commandLine;
    };
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument %1")
                              .arg(parser.positionalArguments().constFirst()));
    if (parser.isSet(screenshotOption) && !parser.isSet(transcriptOption))
        return usageError(QStringLiteral("--screenshot needs --transcript"));

    if (parser.isSet(helpOption))
        commandLine.action = WatchCommandLine::Action::Help;
    else if (parser.isSet(versionOption))
        commandLine.action = WatchCommandLine::Action::Version;
    else if (parser.isSet(signOutOption))
        commandLine.action = WatchCommandLine::Action::SignOut;
    commandLine.transcriptFile = parser.value(transcriptOption);
    commandLine.screenshotFile = parser.value(screenshotOption);
    commandLine.dictationFile = parser.value(dictationFileOption);
    commandLine.exitAfterFirstFrame = parser.isSet(firstFrameOption);
    commandLine.roundScreen = parser.isSet(roundOption) ||
                              qEnvironmentVariable("PARLOVA_ROUND_SCREEN") == QStringLiteral("1");
    commandLine.listen = parser.isSet(listenOption);
    return commandLine;
}

bool WatchCommandLine::handsOver() const {
    return transcriptFile.isEmpty() && dictationFile.isEmpty() && !exitAfterFirstFrame &&
           !roundScreen;
}

QString watchVersionText() {
    // One arg() call with all three values fills the places in a single pass, so a "%1" inside an
    // address would not be taken for a place to fill.
    return QStringLiteral("parlova-watch %1\nchat API: %2\nsettings service: %3\n")
        .arg(QStringLiteral(PARLOVA_VERSION), platform::apiBaseUrl(),
             platform::settingsServiceBaseUrl());
}

} // namespace app
