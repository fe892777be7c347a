// SPDX-License-Identifier: GPL-3.0-or-later
#include "responders/UpstreamResponder.h"

#include "RequestLog.h"
#include "responders/ChatTurn.h"
#include "responders/CompletionStream.h"
#include "responders/UpstreamFailure.h"
#include "wire/EventWriter.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <httplib.h>

namespace service {

namespace {

// Turns a chat turn into one streamed completions request and the server's answer into events for
// the watch. answer() takes the JSON from requestBody(), and while the request runs, each chunk
// passes through CompletionStream to DeltaEvents, which writes to the EventWriter. Once the
// request has returned, the outcome is chosen in a fixed order: client gone, HTTP status,
// transport failure, then a normal end. probe() uses the same address and client setup but asks
// for the models list.
const int maxHistory = 40;
const qsizetype maxErrorBody = 4096;
const int probeTimeoutSeconds = 5;
const char completionsPath[] = "/chat/completions";
const char modelsPath[] = "/models";

// The prompt with the user's preferences after it; empty for an empty prompt.
QString systemMessage(const QString& prompt, const QJsonObject& questions) {
    if (prompt.isEmpty())
        return {};
    QString text = prompt;
    // Each key is a question and its value an array of chosen answers: {"Tone?": ["brief",
    // "formal"]} adds "The user's preferences: Tone? brief, formal." A question with an empty
    // array is left out.
    const QJsonObject answers = questions.value("question").toObject();
    QStringList preferences;
    for (auto it = answers.begin(); it != answers.end(); ++it) {
        QStringList chosen;
        for (const QJsonValue& answer : it.value().toArray())
            chosen.append(answer.toString());
        if (!chosen.isEmpty())
            preferences.append(it.key() + " " + chosen.join(", "));
    }
    if (!preferences.isEmpty())
        text += " The user's preferences: " + preferences.join("; ") + ".";
    return text;
}

// Prefers the error text that deltaOf() finds in the body. Without one, or when the body starts
// with '<' as an HTML page does, the raw body is used with its whitespace collapsed, so that it
// fits the one log line.
QString shortText(const QByteArray& body) {
    const CompletionDelta delta = deltaOf(body);
    if (!delta.error.isEmpty() && !body.trimmed().startsWith('<'))
        return delta.error.left(200);
    return QString::fromUtf8(body.simplified().left(200));
}

// Where the model server is. The query of the configured URL goes with every request
// (some servers take the API version there).
struct UpstreamAddress {
    explicit UpstreamAddress(const QString& text) : url(text) {
        // QUrl gives an IPv6 host without its brackets, and the port after it would then be
        // ambiguous.
        const QString host = url.host().contains(':') ? "[" + url.host() + "]" : url.host();
        const int port = url.port(url.scheme() == "https" ? 443 : 80);
        origin = QString("%1://%2:%3").arg(url.scheme(), host).arg(port).toStdString();
        QString path = url.path(QUrl::FullyEncoded);
        // The slash goes first, or the suffix test below would miss it: "/v1/chat/completions/"
        // becomes "/v1/chat/completions" and then "/v1". The array's size counts its closing zero,
        // hence the minus 1.
        if (path.endsWith('/'))
            path.chop(1);
        if (path.endsWith(completionsPath))
            path.chop(qsizetype(sizeof completionsPath - 1));
        base = path;
    }
    // With base "/v1" and the query "a=b", "/models" becomes "/v1/models?a=b".
    std::string target(const char* endpoint) const {
        const QString query = url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded) : QString();
        return (base + endpoint + query).toStdString();
    }

    QUrl url;
    std::string origin;
    QString base; // the path before /chat/completions
};

// Must run before the request is sent. The read timeout bounds each wait for data, not the whole
// answer, so a long answer may take longer as long as it keeps coming.
void configure(httplib::Client& client, const UpstreamConfig& config) {
    client.set_connection_timeout(config.connectTimeoutSeconds);
    client.set_read_timeout(config.readTimeoutSeconds);
    client.set_write_timeout(config.readTimeoutSeconds);
    client.enable_server_certificate_verification(true);
}

// Turns deltas into events and keeps track of the thinking phase.
class DeltaEvents {
public:
    // Both references are kept, so the writer and the key must outlive this object.
    DeltaEvents(EventWriter& out, const QString& apiKey) : out_(out), apiKey_(apiKey) {}

    // False means that the writer refused an event, and the caller must then send nothing more.
    // Reasoning "a" followed by content "b" gives thinking_start, thinking_part_start,
    // thinking_summary, thinking_part_end, thinking_duration, thinking_end, content. Reasoning
    // that comes after content opens a new phase.
    bool apply(const CompletionDelta& delta) {
        if (!delta.reasoning.isEmpty()) {
            if (!thinking_ && !startThinking())
                return false;
            if (!out_.send("thinking_summary", delta.reasoning))
                return false;
        }
        if (!delta.content.isEmpty()) {
            if (thinking_ && !endThinking())
                return false;
            sentContent_ = true;
            if (!out_.send("content", delta.content))
                return false;
        }
        if (!delta.finishReason.isEmpty())
            finishReason_ = delta.finishReason;
        // The first error is kept and held back until finish(), so content that still arrives is
        // passed on before it.
        if (!delta.error.isEmpty() && error_.isEmpty())
            error_ = delta.error;
        return true;
    }

    // The end of the answer: a clean finish, or the failure in `problem`.
    void finish(const QString& problem) {
        // An open thinking phase is closed on failure too, so the events stay paired.
        if (thinking_ && !endThinking())
            return;
        QString failure = problem.isEmpty() ? error_ : problem;
        if (failure.isEmpty()) {
            out_.send("finish_reason", finishReason_.isEmpty() ? QString("stop") : finishReason_);
            return;
        }
        // A server may quote the key it refused; the text is logged, shown and stored.
        if (!apiKey_.isEmpty())
            failure.replace(apiKey_, "[API key]");
        writeLog("upstream failure: " + failure);
        if (!out_.send("error", failure))
            return;
        // The failure also goes out as answer text; the blank line parts it from words already
        // sent.
        out_.send("content", QString(sentContent_ ? "\n\n" : "") +
                                 "The model server failed: " + failure + ".");
    }

private:
    bool startThinking() {
        thinking_ = true;
        clock_.start();
        return out_.send("thinking_start", QJsonValue::Null) &&
               out_.send("thinking_part_start", QJsonValue::Null);
    }
    bool endThinking() {
        thinking_ = false;
        // Rounds to the nearest second: 1499 ms gives 1, 1500 ms gives 2.
        const qint64 seconds = (clock_.elapsed() + 500) / 1000;
        return out_.send("thinking_part_end", QJsonValue::Null) &&
               out_.send("thinking_duration", seconds) &&
               out_.send("thinking_end", QJsonValue::Null);
    }

    EventWriter& out_;
    const QString& apiKey_;
    bool thinking_ = false;
    bool sentContent_ = false;
    QElapsedTimer clock_;
    QString finishReason_;
    QString error_;
};

} // namespace

QString defaultSystemPrompt() {
    // A watch shows a few lines: the answer first, little Markdown, the user's own language.
    return "You are Parlova, a helpful assistant that answers on a smartwatch. "
           "Keep answers short and plain: the answer first, in a sentence or two, with little "
           "Markdown. Answer in the language the user writes in.";
}

UpstreamResponder::UpstreamResponder(UpstreamConfig config) : config_(std::move(config)) {}

// The order is system message, history, earlier answer, prompt. The prompt is appended here, so
// the history must not hold it yet: handleChat() reads the recent messages before it stores the
// new one.
QByteArray UpstreamResponder::requestBody(const ChatTurn& turn) const {
    QJsonArray messages;
    if (const QString system = systemMessage(config_.systemPrompt, turn.questions);
        !system.isEmpty())
        messages.append(QJsonObject{{"role", "system"}, {"content", system}});
    // Only the last 40 records are looked at: of 45, those from index 5 on. Records skipped below
    // still count towards the 40, so fewer may be sent.
    const qsizetype first = std::max<qsizetype>(0, turn.history.size() - maxHistory);
    for (qsizetype i = first; i < turn.history.size(); ++i) {
        const MessageRecord& message = turn.history[i];
        if (message.type != "text" || message.text.isEmpty() ||
            (message.writer != "user" && message.writer != "assistant"))
            continue;
        messages.append(QJsonObject{{"role", message.writer}, {"content", message.text}});
    }
    if (!turn.earlierAnswer.isEmpty())
        messages.append(QJsonObject{{"role", "assistant"}, {"content", turn.earlierAnswer}});
    messages.append(QJsonObject{{"role", "user"}, {"content", turn.prompt}});
    const QJsonObject request{{"model", config_.model},
                              {"stream", true},
                              {"max_tokens", turn.maxToken},
                              {"messages", messages}};
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

QString UpstreamResponder::probe() const {
    const UpstreamAddress address(config_.url);
    httplib::Client client(address.origin);
    configure(client, config_);
    // After configure(), which sets the longer timeout meant for answers.
    client.set_read_timeout(probeTimeoutSeconds);
    httplib::Headers headers;
    if (!config_.apiKey.isEmpty())
        headers.emplace("Authorization", "Bearer " + config_.apiKey.toStdString());
    // The models list costs no completion; a server without one still shows it is there.
    const httplib::Result result = client.Get(address.target(modelsPath), headers);
    // A false result means that no HTTP response came at all.
    if (!result)
        return describeFailure(result.error(), address.url.host());
    // Any other status, even 404 or 500, counts as an answer from the server.
    if (result->status == 401 || result->status == 403)
        return QString("HTTP status %1: the API key is missing or refused").arg(result->status);
    return {};
}

void UpstreamResponder::answer(const ChatTurn& turn, EventWriter& out) {
    const UpstreamAddress address(config_.url);
    httplib::Client client(address.origin);
    configure(client, config_);

    httplib::Request request;
    request.method = "POST";
    request.path = address.target(completionsPath);
    request.set_header("Content-Type", "application/json");
    request.set_header("Accept", "text/event-stream");
    if (!config_.apiKey.isEmpty())
        request.set_header("Authorization", "Bearer " + config_.apiKey.toStdString());
    const QByteArray body = requestBody(turn);
    request.body.assign(body.constData(), size_t(body.size()));

    DeltaEvents events(out, config_.apiKey);
    CompletionStream stream;
    int status = 0;
    QByteArray errorBody;
    bool clientGone = false;
    // Runs before the body arrives, so the receiver below already knows whether it gets events or
    // an error text.
    request.response_handler = [&](const httplib::Response& response) {
        status = response.status;
        return true;
    };
    request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
        // An error body is only collected, and returning false at 4096 bytes cancels the rest of
        // the download.
        if (status != 200) {
            errorBody.append(data, qsizetype(std::min<size_t>(length, maxErrorBody)));
            return errorBody.size() < maxErrorBody;
        }
        // When the watch no longer takes events, the lambda sets clientGone and returns false,
        // which cancels the request upstream.
        for (const CompletionDelta& delta : stream.feed(QByteArrayView(data, qsizetype(length))))
            if (!events.apply(delta))
                return !(clientGone = true);
        return true;
    };

    // Blocks until the answer has ended; the handlers above run during this call and use the
    // locals by reference.
    const httplib::Result result = client.send(request);
    if (clientGone)
        return;
    // Tested before the transport error, because cutting off a long error body makes the result a
    // failure as well. A status of 0 means that no response head arrived.
    if (status != 0 && status != 200) {
        events.finish(QString("HTTP status %1 (%2)").arg(status).arg(shortText(errorBody)));
        return;
    }
    if (!result && result.error() != httplib::Error::Canceled) {
        events.finish(describeFailure(result.error(), address.url.host()));
        return;
    }
    // What the stream still holds at the end has to go out before the finish event.
    for (const CompletionDelta& delta : stream.finish())
        if (!events.apply(delta))
            return;
    // With no problem given, an error kept from the stream is reported, else the finish reason.
    events.finish({});
}

} // namespace service
