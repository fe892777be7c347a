// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceOptions.h"

#include <QCommandLineParser>
#include <QUrl>

namespace service {

// Turns the command line into ServiceOptions, or into one error text with the help beside it.
// parseOptions() declares the options, lets QCommandLineParser read them, then checks numbers,
// URLs and combinations in a fixed order and stops at the first problem. Later checks build on
// earlier ones: conflicts with the offline responder are refused before usesLocalEngine() is
// asked. quotaKeys() is the list that --quota entries are checked against and that the error
// prints, so a new key must be added there to be accepted.
QStringList quotaKeys() {
    return {"gpt4_premium_daily",
            "gpt4_premium_monthly",
            "gpt4_premium_total",
            "dalle_premium_daily",
            "dalle_premium_monthly",
            "dalle_premium_total",
            "analyze",
            "rate_gpt4_limit",
            "rate_dalle_limit"};
}

namespace {

// The absent options mark the failure, so a caller must test them before use.
ParsedOptions failure(const QString& error, const QCommandLineParser& parser) {
    return {std::nullopt, error, parser.helpText()};
}

// Compares the text only and looks up no name. "::1" matches an IPv6 URL because QUrl::host()
// leaves out the brackets around it.
bool isLoopbackHost(const QString& host) {
    return host == "localhost" || host == "::1" || host.startsWith("127.");
}

// What is wrong with the URL of `option`, or empty.
QString urlProblem(const QString& option, const QString& text) {
    // StrictMode reports a malformed URL as invalid, where the default mode would try to repair
    // it.
    const QUrl url(text, QUrl::StrictMode);
    // The host test catches a forgotten scheme: "localhost:8080/v1" is parsed with the scheme
    // "localhost" and no host.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != "https" && url.scheme() != "http"))
        return option + " needs an absolute http(s) URL";
    // What the watch sends and the key would cross the network in the clear.
    if (url.scheme() == "http" && !isLoopbackHost(url.host()))
        return option + " must use https for a host other than this machine";
    return {};
}

} // namespace

// Problems are returned, not printed; only help and version end the process here. A new option
// needs its declaration, its place in addOptions() and its field filled in below.
ParsedOptions parseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Local chat API and settings service for Parlova Watch, on 127.0.0.1.");
    parser.addHelpOption();
    parser.addVersionOption();
    // The default texts of --port, --pace and --max-connections pass through the same conversion
    // and range checks as typed values. They repeat the defaults in ServiceOptions, so change both
    // together.
    const QCommandLineOption port("port", "Port to listen on (default 8787).", "port", "8787");
    const QCommandLineOption pace(
        "pace", "Content events per second of the built-in responder (default 30; 0: no pause).",
        "events", "30");
    const QCommandLineOption db("db", "SQLite database file, or :memory: (default: user data dir).",
                                "file");
    const QCommandLineOption upstream(
        "upstream", "OpenAI-compatible chat completions URL (https, or http on loopback).", "url");
    // It has no parser default: an empty value later means that no model was named, which the
    // checks for --upstream and --offline-responder depend on.
    const QCommandLineOption model(
        "model",
        QString("Model name sent upstream; without --upstream, the local model's Hugging Face "
                "name or folder (default %1).")
            .arg(defaultLocalModel),
        "name");
    const QCommandLineOption offline(
        "offline-responder",
        "Answer with the built-in offline responder instead of the local model.");
    const QCommandLineOption engine(
        "engine",
        "Folder of the local model engine (default: engine/ in the user's data dir, made by "
        "scripts/setup-engine.sh).",
        "folder");
    const QCommandLineOption apiKeyFile("api-key-file", "File holding the upstream API key.",
                                        "file");
    const QCommandLineOption systemPrompt(
        "system-prompt",
        "What the model is told before the chat, instead of asking for short plain answers; "
        "\"\" sends no system message.",
        "text");
    const QCommandLineOption transcribeUpstream(
        "transcribe-upstream",
        "OpenAI-compatible audio transcriptions URL that transcribes the watch's recordings "
        "(https, or http on loopback).",
        "url");
    const QCommandLineOption transcribeModel(
        "transcribe-model",
        QString("Model name sent to the transcription server (default whisper-1); without "
                "--transcribe-upstream, the local Whisper model's (default %1 for German and "
                "Turkish, %2 for the rest).")
            .arg(largerLocalTranscribeModel, defaultLocalTranscribeModel),
        "name");
    const QCommandLineOption script("script", "Answer every chat request from this script file.",
                                    "file");
    const QCommandLineOption quota(
        "quota", "Set a quota of the settings document, e.g. gpt4_premium_daily=3 (repeatable).",
        "key=value");
    const QCommandLineOption maxToken("max-token", "Answer length budget in the settings (tokens).",
                                      "tokens");
    const QCommandLineOption connections(
        "max-connections", "Connections served at once (default 128).", "count", "128");
    const QCommandLineOption reset(
        "reset",
        "Delete the store (the --db file, or the default one) with SQLite's files beside it, "
        "print what was removed, and exit. Refused while a running service uses it.");
    parser.addOptions({port, pace, db, upstream, model, offline, engine, apiKeyFile, systemPrompt,
                       transcribeUpstream, transcribeModel, script, quota, maxToken, connections,
                       reset});
    // parse() only records errors and leaves them to this code; process() would print them and
    // exit.
    if (!parser.parse(arguments))
        return failure(parser.errorText(), parser);
    // addHelpOption() adds --help-all too. showHelp() and showVersion() exit, and they come before
    // the value checks, so help is shown even beside a bad --port.
    if (parser.isSet("help") || parser.isSet("help-all"))
        parser.showHelp(0);
    if (parser.isSet("version"))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return failure("unexpected argument: " + parser.positionalArguments().first(), parser);

    ServiceOptions options;
    bool ok = false;
    // The range is checked before the value is narrowed to 16 bits, where 70000 would become 4464.
    // Port 0 is refused although HttpService::bind() takes it, as there it means any free port.
    const uint portValue = parser.value(port).toUInt(&ok);
    if (!ok || portValue == 0 || portValue > 65535)
        return failure("--port needs a number from 1 to 65535", parser);
    options.port = quint16(portValue);

    options.pace = parser.value(pace).toDouble(&ok);
    if (!ok || options.pace < 0 || options.pace > 10000)
        return failure("--pace needs a number from 0 to 10000", parser);

    options.maxConnections = parser.value(connections).toInt(&ok);
    if (!ok || options.maxConnections < 1 || options.maxConnections > 4096)
        return failure("--max-connections needs a number from 1 to 4096", parser);

    options.databasePath = parser.value(db);
    options.reset = parser.isSet(reset);
    if (options.reset && options.databasePath == ":memory:")
        return failure("--reset needs a database file, not :memory:", parser);
    options.scriptFile = parser.value(script);
    options.upstreamUrl = parser.value(upstream);
    options.upstreamModel = parser.value(model);
    options.apiKeyFile = parser.value(apiKeyFile);
    options.offlineResponder = parser.isSet(offline);
    options.engineDir = parser.value(engine);
    // Asking isSet() keeps --system-prompt "" apart from no option at all: the first stores an
    // empty text, the second leaves the optional absent.
    if (parser.isSet(systemPrompt))
        options.systemPrompt = parser.value(systemPrompt);

    options.transcribeUrl = parser.value(transcribeUpstream);
    options.transcribeModel = parser.value(transcribeModel);
    // An empty name given on purpose is refused here, since below it would look like an absent one
    // and get the default.
    if (parser.isSet(transcribeModel) && options.transcribeModel.isEmpty())
        return failure("--transcribe-model needs a name", parser);
    if (!options.transcribeUrl.isEmpty()) {
        if (const QString error = urlProblem("--transcribe-upstream", options.transcribeUrl);
            !error.isEmpty())
            return failure(error, parser);
        if (options.transcribeModel.isEmpty())
            options.transcribeModel = "whisper-1";
    }
    if (options.offlineResponder) {
        if (!options.upstreamUrl.isEmpty() || !options.scriptFile.isEmpty())
            return failure("--offline-responder excludes --upstream and --script", parser);
        if (!options.upstreamModel.isEmpty() || options.systemPrompt ||
            !options.engineDir.isEmpty())
            return failure("--model, --system-prompt and --engine do not apply with "
                           "--offline-responder",
                           parser);
        if (options.transcribeUrl.isEmpty() && parser.isSet(transcribeModel))
            return failure("--transcribe-model needs --transcribe-upstream with "
                           "--offline-responder",
                           parser);
    }

    if (!options.upstreamUrl.isEmpty()) {
        if (const QString error = urlProblem("--upstream", options.upstreamUrl); !error.isEmpty())
            return failure(error, parser);
        if (options.upstreamModel.isEmpty())
            return failure("--upstream needs --model", parser);
    } else if (!options.apiKeyFile.isEmpty() && options.transcribeUrl.isEmpty()) {
        // One key file serves both upstream servers, so it is refused only when neither URL is
        // given. With --upstream the branch above is taken and this test is not reached.
        return failure("--api-key-file only applies with --upstream or --transcribe-upstream",
                       parser);
    }
    if (!options.upstreamUrl.isEmpty() && !options.scriptFile.isEmpty())
        return failure("--script and --upstream exclude each other", parser);
    if (!options.scriptFile.isEmpty() && (!options.upstreamModel.isEmpty() || options.systemPrompt))
        // The script answers; no model is asked.
        return failure("--model and --system-prompt do not apply with --script", parser);
    // --engine with --offline-responder was refused above, so this catches --engine beside
    // --upstream or --script.
    if (!usesLocalEngine(options) && !options.engineDir.isEmpty())
        return failure("--engine only applies to the local model", parser);

    const QStringList allowed = quotaKeys();
    for (const QString& entry : parser.values(quota)) {
        // For "analyze=5" the sign is at 7, the key is "analyze" and the value 5. Without a sign
        // indexOf() gives -1 and left(-1) returns the whole entry; "=5" gives 0. Both are refused
        // by equals <= 0.
        const qsizetype equals = entry.indexOf('=');
        const QString key = entry.left(equals);
        const qint64 value = equals > 0 ? entry.mid(equals + 1).toLongLong(&ok) : 0;
        // The position is tested first because ok still holds the result of an earlier conversion
        // when no number was read here.
        if (equals <= 0 || !ok || value < 0)
            return failure("--quota needs KEY=VALUE with a whole number >= 0: " + entry, parser);
        if (!allowed.contains(key))
            return failure("--quota: unknown key " + key + " (known: " + allowed.join(", ") + ")",
                           parser);
        // A repeated key replaces its earlier value, so the last --quota for a key counts.
        options.quotas.insert(key, value);
    }
    if (parser.isSet(maxToken)) {
        const qint64 value = parser.value(maxToken).toLongLong(&ok);
        if (!ok || value < 1 || value > 1000000)
            return failure("--max-token needs a number from 1 to 1000000", parser);
        options.maxToken = value;
    }
    return {options, {}, {}};
}

} // namespace service
