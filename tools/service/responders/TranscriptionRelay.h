// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace service {

struct TranscriptionConfig {
    QString url; // the OpenAI-compatible /v1/audio/transcriptions endpoint, with its query
    QString model = "whisper-1";
    QString apiKey; // empty: no Authorization header
    int connectTimeoutSeconds = 3;
    // Shorter than the watch's 10 s, so that the watch hears why before it gives up.
    int readTimeoutSeconds = 8;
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

    // `samples`: 16 kHz mono 16-bit audio; `language`: an ISO 639-1 code.
    Transcription transcribe(const QByteArray& samples, const QString& language) const;

private:
    Transcription failed(int status, QString problem) const;

    TranscriptionConfig config_;
};

} // namespace service
