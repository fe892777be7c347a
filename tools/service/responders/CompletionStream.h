// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace service {

// What one chunk of a streamed chat completion carries.
struct CompletionDelta {
    QString content;
    QString reasoning; // "reasoning_content" (llama.cpp) or "reasoning" (Ollama)
    QString finishReason;
    QString error; // an error object in the stream
};

// Reads the body of an OpenAI-compatible streaming chat completion ("data: {...}" lines,
// "data: [DONE]" at the end). A server that ignored "stream" and sent one JSON
// completion is understood too, at finish().
class CompletionStream {
public:
    // The deltas of the lines that `bytes` completes.
    QList<CompletionDelta> feed(QByteArrayView bytes);
    // The deltas of what is left when the body has ended.
    QList<CompletionDelta> finish();

    bool sawData() const { return sawData_; }

private:
    void readLine(QByteArray line, QList<CompletionDelta>& out);

    QByteArray buffer_;
    QByteArray unstreamed_; // the body so far, while no data line has come
    bool sawData_ = false;
};

// The delta of one chunk object (or of a whole completion).
CompletionDelta deltaOf(const QByteArray& json);

} // namespace service
