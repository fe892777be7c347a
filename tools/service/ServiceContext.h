// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/PictureShelf.h"

#include <QLatin1StringView>
#include <QStringView>

#include <atomic>
#include <cstddef>

namespace service {

class Documents;
class EngineSupervisor;
class Responder;
class ScriptSource;
class TranscriptionRelay;
class VoiceEngine;
class Store;

// What the request handlers share. Everything in it is safe to use from any request thread.
struct ServiceContext {
    Store& store;
    const Documents& documents;
    Responder& responder;
    ScriptSource* script = nullptr;              // set in --script mode
    TranscriptionRelay* transcription = nullptr; // set with --transcribe-upstream
    // The supervised engine that `transcription` reaches, if it is one; else nullptr.
    const EngineSupervisor* transcriptionEngine = nullptr;
    VoiceEngine* voice = nullptr; // set when the Piper voice is installed
    PictureShelf pictures;        // what the built-in responder drew
    std::atomic<bool> stopping{false};
};

// The largest request body: prompts are short and the watch attaches no files.
constexpr std::size_t maxBodyBytes = 1 << 20;

// Where the watch sends a recording to be transcribed.
constexpr char transcriptionPath[] = "/api/transcriptions";
// Where the watch sends a text to be spoken, as text/plain; a WAV file comes back.
constexpr char speechPath[] = "/api/speech";
// The languages the installed voice speaks.
constexpr char voiceLanguage[] = "en";

// A minute of 16 kHz mono 16-bit audio, the longest utterance, and room for its WAV header.
constexpr std::size_t maxRecordingSeconds = 60;
constexpr std::size_t maxRecordingBytes = maxRecordingSeconds * 16000 * 2 + 4096;

// The largest body a request to `path` (without its query) may have.
inline std::size_t maxBodyBytesOf(QStringView path) {
    return path == QLatin1StringView(transcriptionPath) ? maxRecordingBytes : maxBodyBytes;
}

} // namespace service
