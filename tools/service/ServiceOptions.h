// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace service {

// Everything the command line can set. Defaults are what `parlova-service` with no
// arguments uses.
struct ServiceOptions {
    quint16 port = 8787;
    double pace = 30.0;    // content events per second of the built-in responder; 0: no pause
    QString databasePath;  // empty: the default file under the user's data dir
    QString upstreamUrl;   // OpenAI-compatible chat completions endpoint, or empty
    QString upstreamModel; // with --upstream: its name there; else the local model's
    bool offlineResponder = false; // the built-in responder instead of the local model
    QString engineDir;             // the local model engine; empty: the user's data dir
    QString apiKeyFile;
    // What the model server is told before the chat; absent: the built-in text, empty: nothing.
    std::optional<QString> systemPrompt;
    QString transcribeUrl;   // OpenAI-compatible audio transcriptions endpoint, or empty
    QString transcribeModel; // with --transcribe-upstream: "whisper-1" unless set
    QString scriptFile;
    QMap<QString, qint64> quotas; // settings keys whose values replace the defaults
    std::optional<qint64> maxToken;
    int maxConnections = 128;
    bool reset = false; // remove the store instead of serving
};

// The local models, by Hugging Face name, unless --model and --transcribe-model say others.
constexpr char defaultLocalModel[] = "HuggingFaceTB/SmolLM2-360M-Instruct";
constexpr char defaultLocalTranscribeModel[] = "openai/whisper-base";
// For the languages whisper-base hears too little of (engine/LocalWhisper).
constexpr char largerLocalTranscribeModel[] = "openai/whisper-small";
// The English voice that scripts/setup-engine.sh downloads: a file of this Hugging Face model.
constexpr char localVoiceRepository[] = "rhasspy/piper-voices";
constexpr char localVoiceFile[] = "en/en_US/ljspeech/medium/en_US-ljspeech-medium.onnx";

// Whether the service answers with the local model engine.
inline bool usesLocalEngine(const ServiceOptions& options) {
    return options.upstreamUrl.isEmpty() && options.scriptFile.isEmpty() &&
           !options.offlineResponder;
}

struct ParsedOptions {
    std::optional<ServiceOptions> options; // absent when the command line is wrong
    QString error;                         // what is wrong, for the user
    QString usage;                         // the help text, printed with the error
};

// The settings keys that `--quota KEY=VALUE` may set.
QStringList quotaKeys();

// Reads the command line (arguments[0] is the program). Handles --help and --version
// itself by printing and exiting, as QCommandLineParser does.
ParsedOptions parseOptions(const QStringList& arguments);

} // namespace service
