// SPDX-License-Identifier: GPL-3.0-or-later
#include "DemoOptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace demo {

// Turns the demo's command line into a DemoOptions value or an error text, without printing or
// exiting itself. parseDemoOptions() registers the options, takes the usage text, parses, and then
// checks the result step by step, returning at the first broken rule. The options field is filled
// at the very end, so a caller never gets half-checked settings; when neither options nor error is
// set, help was asked for. The paths of the programs to run come from one of the two Programs
// functions, depending on --prefix.
Programs Programs::built() {
    // The macros must expand to string literals, since QStringLiteral takes nothing else; the
    // order is that of the fields: watch, service, phone.
    return {QStringLiteral(PARLOVA_WATCH_PATH), QStringLiteral(PARLOVA_SERVICE_PATH),
            QStringLiteral(PARLOVA_PHONE_PATH)};
}

// A relative prefix is resolved against the current folder: from /work, "out" gives
// /work/out/bin/parlova-watch. Nothing is looked up on disk here; DemoRun::run() refuses a program
// that is not executable.
Programs Programs::installedUnder(const QString& prefix) {
    const QString bin = QDir(prefix).absoluteFilePath(QStringLiteral("bin"));
    return {bin + QStringLiteral("/parlova-watch"), bin + QStringLiteral("/parlova-service"),
            bin + QStringLiteral("/parlova-phone")};
}

ParsedDemoOptions parseDemoOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs Parlova Watch without a display: the local service (unless one answers at the "
        "watch's address), the phone companion and the watch window under Xvfb with a "
        "throw-away keyring. Types the prompt into the window with real key events (or speaks "
        "a recording into it), waits for the streamed answer, prints the conversation and "
        "saves a screenshot. Logs go to $XDG_STATE_HOME/parlova-watch."));
    // Declared like the other options because parse() does not act on help by itself; the isSet()
    // test after parsing does.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption dictateOption(
        QStringLiteral("dictate"),
        QStringLiteral("Speak the recording <file> (WAV, or raw 16 kHz mono 16-bit) into the "
                       "text-entry sheet instead of typing a prompt."),
        QStringLiteral("file"));
    const QCommandLineOption listenOption(
        QStringLiteral("listen"),
        QStringLiteral("With --dictate: start the watch with --listen, so that it listens as "
                       "soon as it is signed in, instead of tapping its input row."));
    const QCommandLineOption historyOption(
        QStringLiteral("history"),
        QStringLiteral("Open the history of past chats with a tap and print its list as the "
                       "screen shows it, instead of sending a prompt."));
    const QCommandLineOption lastChatOption(
        QStringLiteral("in-last-chat"),
        QStringLiteral("Open the most recent past chat from the history with taps, send "
                       "<prompt> there and print the whole conversation."),
        QStringLiteral("prompt"));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("Where to save the screenshot (default: ./parlova-demo.png)."),
        QStringLiteral("file"), QStringLiteral("parlova-demo.png"));
    const QCommandLineOption readAloudOption(
        QStringLiteral("read-aloud"),
        QStringLiteral("Turn read-aloud on and save what the watch says while it reads the "
                       "answer as the WAV <file> (16 kHz mono)."),
        QStringLiteral("file"));
    const QCommandLineOption roundOption(QStringLiteral("round"),
                                         QStringLiteral("Draw for a round screen."));
    const QCommandLineOption prefixOption(
        QStringLiteral("prefix"),
        QStringLiteral("Run the programs installed under <dir> (<dir>/bin) instead of the ones "
                       "built with this demo."),
        QStringLiteral("dir"));
    const QCommandLineOption upstreamOption(
        QStringLiteral("upstream"),
        QStringLiteral("The service forwards prompts to this OpenAI-compatible "
                       "chat-completions <url>."),
        QStringLiteral("url"));
    const QCommandLineOption modelOption(
        QStringLiteral("model"),
        QStringLiteral("The model the service asks upstream for, or "
                       "its local model."),
        QStringLiteral("name"));
    const QCommandLineOption keyOption(
        QStringLiteral("api-key-file"),
        QStringLiteral("The service reads the upstream API key from <file>."),
        QStringLiteral("file"));
    // An empty value has a meaning here, so it must be told apart from an absent option; the
    // forwarding loop below does that with isSet().
    const QCommandLineOption systemPromptOption(
        QStringLiteral("system-prompt"),
        QStringLiteral("The service tells the upstream model <text> before the chat, instead of "
                       "asking for short plain answers; \"\" sends no system message."),
        QStringLiteral("text"));
    const QCommandLineOption transcribeOption(
        QStringLiteral("transcribe-upstream"),
        QStringLiteral("The service sends the watch's recordings to this OpenAI-compatible "
                       "audio-transcriptions <url>."),
        QStringLiteral("url"));
    const QCommandLineOption transcribeModelOption(
        QStringLiteral("transcribe-model"),
        QStringLiteral("The model the service asks the transcription server for."),
        QStringLiteral("name"));
    const QCommandLineOption offlineOption(
        QStringLiteral("offline-responder"),
        QStringLiteral("The service answers with its built-in offline responder instead of the "
                       "local model."));
    // Registration has to be finished before helpText() and parse(): an option added later would
    // be missing from the usage and refused as unknown.
    parser.addOptions({helpOption, dictateOption, historyOption, lastChatOption, screenshotOption,
                       readAloudOption, roundOption, prefixOption, upstreamOption, modelOption,
                       keyOption, systemPromptOption, transcribeOption, transcribeModelOption,
                       offlineOption});
    parser.addOption(listenOption);
    parser.addPositionalArgument(QStringLiteral("prompt"), QStringLiteral("The prompt to type."),
                                 QStringLiteral("[prompt]"));

    ParsedDemoOptions parsed;
    // Without an application object the parser does not know the program's name.
    parsed.usage = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                             QStringLiteral("parlova-demo"));
    // parse() reports a mistake through its return value, where process() would print it and end
    // the program. It comes before the help test, so --help next to an unknown option gives the
    // error.
    if (!parser.parse(arguments)) {
        parsed.error = parser.errorText();
        return parsed;
    }
    if (parser.isSet(helpOption))
        return parsed;
    const QStringList positional = parser.positionalArguments();
    // A prompt of several words has to be quoted: hello there without quotes is refused with
    // "unexpected argument there".
    if (positional.size() > 1) {
        parsed.error = QStringLiteral("unexpected argument %1").arg(positional.at(1));
        return parsed;
    }
    DemoOptions options;
    // value(0) is an empty string when there is no positional argument, which the checks below
    // take as no prompt.
    options.prompt = positional.value(0);
    if (parser.isSet(dictateOption))
        options.dictationFile = QFileInfo(parser.value(dictateOption)).absoluteFilePath();
    options.showHistory = parser.isSet(historyOption);
    options.lastChatPrompt = parser.value(lastChatOption);
    // value() is empty both for an absent option and for an empty argument; isSet() tells them
    // apart, so --in-last-chat "" is an error instead of being ignored.
    if (parser.isSet(lastChatOption) && options.lastChatPrompt.isEmpty()) {
        parsed.error = QStringLiteral("--in-last-chat needs a prompt");
        return parsed;
    }
    // Counts the history modes: --history with --in-last-chat hi makes 2 and is refused; --history
    // alone makes 1 and passes if there is neither a prompt nor a recording.
    const int historyModes = int(options.showHistory) + int(!options.lastChatPrompt.isEmpty());
    if (historyModes > 0) {
        if (historyModes > 1 || !options.prompt.isEmpty() || !options.dictationFile.isEmpty()) {
            parsed.error = QStringLiteral(
                "give only one of a prompt, --dictate FILE, --history and --in-last-chat PROMPT");
            return parsed;
        }
    } else if (options.prompt.isEmpty() == options.dictationFile.isEmpty()) {
        // Equal emptiness means that both were given or neither was; outside the history modes
        // exactly one is required.
        parsed.error = QStringLiteral("give either a prompt or --dictate FILE");
        return parsed;
    }
    options.listen = parser.isSet(listenOption);
    // A recording was refused above for the history modes, so this also rules out --listen
    // together with them.
    if (options.listen && options.dictationFile.isEmpty()) {
        parsed.error = QStringLiteral("--listen needs --dictate FILE, the words the watch hears");
        return parsed;
    }
    if (!options.dictationFile.isEmpty() && !QFileInfo(options.dictationFile).isReadable()) {
        parsed.error = QStringLiteral("cannot read the recording %1").arg(options.dictationFile);
        return parsed;
    }
    options.screenshotFile = QFileInfo(parser.value(screenshotOption)).absoluteFilePath();
    // The WAV is written only near the end of the run, so its folder is tested now, before any
    // program starts; the file itself need not exist yet.
    if (parser.isSet(readAloudOption)) {
        const QFileInfo file(parser.value(readAloudOption));
        if (!QFileInfo(file.absolutePath()).isDir() ||
            !QFileInfo(file.absolutePath()).isWritable()) {
            parsed.error = QStringLiteral("cannot save the reading in %1").arg(file.absolutePath());
            return parsed;
        }
        options.readAloudFile = file.absoluteFilePath();
    }
    options.round = parser.isSet(roundOption);
    // Read from the same option that is forwarded to the service below, so the watch's setting
    // goes on just when the service is told where to transcribe.
    options.sendRecordings = parser.isSet(transcribeOption);
    options.programs = parser.isSet(prefixOption)
                           ? Programs::installedUnder(parser.value(prefixOption))
                           : Programs::built();
    // Rebuilds the service's arguments as separate names and values, in the order of this list:
    // --model=tiny and --model tiny both become "--model", "tiny". Each of these options has a
    // single name, so constFirst() is the long one. A repeated option passes on its last value.
    for (const QCommandLineOption* option :
         {&upstreamOption, &modelOption, &keyOption, &systemPromptOption, &transcribeOption,
          &transcribeModelOption})
        if (parser.isSet(*option))
            options.serviceOptions << QStringLiteral("--") + option->names().constFirst()
                                   << parser.value(*option);
    if (parser.isSet(offlineOption))
        options.serviceOptions << QStringLiteral("--offline-responder");
    parsed.options = options;
    return parsed;
}

} // namespace demo
