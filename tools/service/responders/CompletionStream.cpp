// SPDX-License-Identifier: GPL-3.0-or-later
#include "responders/CompletionStream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace service {

namespace {

// 1 MiB. The size is tested before a chunk is appended, so the copy can pass this mark by one
// chunk.
const qsizetype maxUnstreamed = 1 << 20;

// Accepts both shapes of the field, a plain string or an object with a "message"; anything else
// gets the general text, so the error is never empty for an object without a message.
QString errorText(const QJsonValue& error) {
    if (error.isString())
        return error.toString();
    const QString message = error.toObject().value("message").toString();
    return message.isEmpty() ? QString("the model server reported an error") : message;
}

} // namespace

CompletionDelta deltaOf(const QByteArray& json) {
    CompletionDelta delta;
    QJsonParseError parseError{};
    const QJsonObject chunk = QJsonDocument::fromJson(json, &parseError).object();
    if (parseError.error != QJsonParseError::NoError) {
        delta.error = "the model server sent something that is not JSON";
        return delta;
    }
    if (chunk.contains("error")) {
        delta.error = errorText(chunk.value("error"));
        return delta;
    }
    // A chunk without choices is no error: first() of an empty array is an undefined value, which
    // turns into an empty object, and the delta comes out with all fields empty.
    const QJsonObject choice = chunk.value("choices").toArray().first().toObject();
    // A streamed chunk has "delta", a whole completion "message".
    const QJsonObject part = choice.contains("delta") ? choice.value("delta").toObject()
                                                      : choice.value("message").toObject();
    delta.content = part.value("content").toString();
    delta.reasoning = part.value("reasoning_content").toString();
    if (delta.reasoning.isEmpty())
        delta.reasoning = part.value("reasoning").toString();
    delta.finishReason = choice.value("finish_reason").toString();
    return delta;
}

void CompletionStream::readLine(QByteArray line, QList<CompletionDelta>& out) {
    if (line.endsWith('\r'))
        line.chop(1);
    // Blank lines and other fields of the event stream carry no delta and are skipped.
    if (!line.startsWith("data:"))
        return;
    // One data line proves that the body is a stream, so the copy kept for a single JSON
    // completion is dropped and feed() stops filling it.
    sawData_ = true;
    unstreamed_.clear();
    const QByteArray data = line.mid(5).trimmed();
    if (data.isEmpty() || data == "[DONE]")
        return;
    out.append(deltaOf(data));
}

// Network chunks may end anywhere, even inside a character. Only whole lines are parsed; the rest
// waits in buffer_ for the next call, so one call can yield no delta or several.
QList<CompletionDelta> CompletionStream::feed(QByteArrayView bytes) {
    QList<CompletionDelta> out;
    if (!sawData_ && unstreamed_.size() < maxUnstreamed)
        unstreamed_.append(bytes);
    buffer_.append(bytes);
    qsizetype end = 0;
    while ((end = buffer_.indexOf('\n')) >= 0) {
        readLine(buffer_.left(end), out);
        buffer_.remove(0, end + 1);
    }
    return out;
}

QList<CompletionDelta> CompletionStream::finish() {
    QList<CompletionDelta> out;
    // The last line may lack its line break, so what is left in the buffer is read as a line
    // before deciding whether any data came.
    if (!buffer_.isEmpty())
        readLine(std::exchange(buffer_, {}), out);
    if (!sawData_ && !unstreamed_.trimmed().isEmpty())
        out.append(deltaOf(unstreamed_));
    return out;
}

} // namespace service
