// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace service {

struct TranscriptionConfig {
    QString url; // the OpenAI-compatible /v1/audio/transcriptions endpoint, with its query
    QString model = "whisper-1";
    QString apiKey; // empty: no Authorization header
    int connectTimeoutSeconds = 3;
    // Shorter than the watch's 10 s, so that the watch hears why before it gives up.
    int readTimeoutSeconds = 8;
    // A server that hears only the start of a long recording gets it in pieces this long, one
    // request each; 0: the whole recording at once.
    int maxPieceSeconds = 0;
    // When set, the model a recording in a language is sent to, in place of `model`.
    std::function<QString(const QString& language)> modelForLanguage = {};
};

// What came back for one recording: the words, or the status and text the watch gets.
struct Transcription {
    QString text;
    int status = 200; // 502 when the server failed, 504 when it went silent
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// Sends recordings to a transcription server, one request each, from any request thread.
// A failure is logged as one line; the API key is in no line and no text.
class TranscriptionRelay {
public:
    explicit TranscriptionRelay(TranscriptionConfig config);

    // `samples`: 16 kHz mono 16-bit audio; `language`: an ISO 639-1 code. Silence is heard as
    // no words without asking the server: Whisper makes up words for it.
    Transcription transcribe(const QByteArray& samples, const QString& language) const;

private:
    Transcription transcribePiece(const QByteArray& samples, const QString& model,
                                  const QString& language) const;
    Transcription failed(int status, QString problem) const;

    TranscriptionConfig config_;
};

} // namespace service
