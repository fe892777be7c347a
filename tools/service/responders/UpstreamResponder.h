// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "responders/Responder.h"

#include <QByteArray>
#include <QString>

namespace service {

// What the model is told before the chat unless another text is chosen.
QString defaultSystemPrompt();

struct UpstreamConfig {
    // The chat completions endpoint, or a base URL ending before /chat/completions; its
    // query goes with every request.
    QString url;
    QString model;
    QString apiKey; // empty: no Authorization header
    int connectTimeoutSeconds = 10;
    // Longest silence of the model server; shorter than the watch's 60 s, so the watch
    // hears why before it gives up.
    int readTimeoutSeconds = 45;
    // Goes first, with the user's preferences after it; empty: no system message at all.
    QString systemPrompt = defaultSystemPrompt();
};

// Answers with an OpenAI-compatible chat completions server: the prompt and the chat's
// history go upstream with "stream": true; content deltas become content events, reasoning
// deltas a thinking phase, and the finish reason is passed on. A failure becomes an
// "error" event and a short text that says what went wrong, and a log line.
class UpstreamResponder final : public Responder {
public:
    explicit UpstreamResponder(UpstreamConfig config);

    void answer(const ChatTurn& turn, EventWriter& out) override;

    // Asks the server for its models list, which costs no completion. What is wrong (not
    // reachable, the key refused), or empty when it answers.
    QString probe() const;

    // The JSON request for a turn.
    QByteArray requestBody(const ChatTurn& turn) const;

private:
    UpstreamConfig config_;
};

} // namespace service
