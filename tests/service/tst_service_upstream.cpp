// SPDX-License-Identifier: GPL-3.0-or-later
#include "RequestLog.h"
#include "ServiceTestSupport.h"
#include "responders/AnswerStream.h"
#include "responders/ChatTurn.h"
#include "responders/CompletionStream.h"
#include "responders/UpstreamResponder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <httplib.h>

#include <mutex>
#include <thread>

using namespace service;
using servicetest::RecordingWriter;
using servicetest::shape;

namespace {

// Builds one server-sent event by hand: the "data: " prefix, a compact JSON chunk, and the blank
// line that ends the event. chunk({{"content", "ok"}}, "stop") gives data:
// {"choices":[{"delta":{"content":"ok"},"finish_reason":"stop","index":0}]} and two line ends, so
// calls can be joined with + into a whole stream.
QByteArray chunk(const QJsonObject& delta, const QString& finish = {}) {
    QJsonObject choice{{"index", 0}, {"delta", delta}};
    // Without a finish reason the key is still present, with a JSON null, so a chunk in mid-stream
    // differs from one that ends the answer.
    choice.insert("finish_reason", finish.isEmpty() ? QJsonValue() : QJsonValue(finish));
    return "data: " +
           QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}})
               .toJson(QJsonDocument::Compact) +
           "\n\n";
}

// A small OpenAI-compatible server: answers every completion with `reply` and keeps the
// request it got.
class FakeUpstream {
public:
    // Tests fill this by position, as in {401, "application/json", body}, so the order of the
    // fields matters and a new one belongs at the end.
    struct Reply {
        int status = 200;
        std::string contentType = "text/event-stream";
        QByteArray body;
        int stallMs = 0; // silence before the body
        // Applies to GET /v1/models alone, while `status` applies to completions alone.
        int modelsStatus = 200;
    };

    // Returns only once the server is listening, so a test can use url() at once. The handlers
    // capture `this` and run on the server's threads, so the object must stay in place until the
    // destructor has stopped them.
    explicit FakeUpstream(Reply reply) : reply_(std::move(reply)) {
        server_.Post("/v1/chat/completions", [this](const httplib::Request& request,
                                                    httplib::Response& response) {
            {
                // The test thread reads these fields through the accessors below. The lock ends
                // with this block, before the stall, so a silent reply does not hold up a reader.
                std::lock_guard lock(mutex_);
                body_ = QByteArray::fromStdString(request.body);
                authorization_ =
                    QByteArray::fromStdString(request.get_header_value("Authorization"));
                // Empty when the query has no such parameter.
                apiVersion_ = QByteArray::fromStdString(request.get_param_value("api-version"));
            }
            // The response goes out only after the handler returns, so during the stall the client
            // sees neither a status line nor headers.
            if (reply_.stallMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(reply_.stallMs));
            response.status = reply_.status;
            response.set_content(reply_.body.toStdString(), reply_.contentType);
        });
        server_.Get("/v1/models", [this](const httplib::Request&, httplib::Response& response) {
            response.status = reply_.modelsStatus;
            response.set_content(R"({"data":[]})", "application/json");
        });
        // The system picks a free port, so servers in tests that run side by side do not collide.
        // Binding comes before the thread starts, so port_ is already set when url() needs it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() has an effect only on a running server. Without this wait, a server destroyed
        // right after it was made, as in upstreamUrl(), could miss the stop, and join() would then
        // wait for ever.
        while (!server_.is_running())
            std::this_thread::yield();
    }
    // stop() makes listen_after_bind() return, which lets join() finish. Both must come before the
    // members go: the handlers use them, and destroying a thread that was not joined ends the
    // program.
    ~FakeUpstream() {
        server_.stop();
        thread_.join();
    }
    QString url() const { return QString("http://127.0.0.1:%1/v1").arg(port_); }
    // The last completion request, parsed. It is an empty object when none has come or the body
    // was not a JSON object.
    QJsonObject request() {
        std::lock_guard lock(mutex_);
        return QJsonDocument::fromJson(body_).object();
    }
    QByteArray authorization() {
        std::lock_guard lock(mutex_);
        return authorization_;
    }
    QByteArray apiVersion() {
        std::lock_guard lock(mutex_);
        return apiVersion_;
    }

private:
    // Set before the thread starts and only read afterwards, so it needs no lock.
    Reply reply_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    // Guards the three byte arrays below. Each completion request overwrites them, so they
    // describe the latest one.
    std::mutex mutex_;
    QByteArray body_;
    QByteArray authorization_;
    QByteArray apiVersion_;
};

// The turn shared by the tests. Its history mixes kinds on purpose: of the four entries, only the
// two with plain text from user and assistant are expected upstream, while the reasoning summary
// and the image are left out.
ChatTurn turn() {
    ChatTurn turn;
    turn.prompt = "and now?";
    turn.maxToken = 77;
    turn.history = {{1, "user", "first question", "text", {}, 0},
                    {2, "summary", "private reasoning", "text", {}, 3},
                    {3, "assistant", "first answer", "text", {}, 0},
                    {4, "assistant", {}, "image", "data:image/png;base64,AA", 0}};
    // Each question maps to a list of answers; this one is expected as "Units? Metric" in the
    // system message.
    turn.questions = QJsonDocument::fromJson(R"({"question":{"Units?":["Metric"]}})").object();
    return turn;
}

// The URL of a fake server answering `reply`, kept in `holder`; unreachable: the URL of a
// closed port.
QString upstreamUrl(bool reachable, const FakeUpstream::Reply& reply,
                    std::unique_ptr<FakeUpstream>& holder) {
    // `holder` stays null in this case. The URL is made before `closed` is destroyed, so the
    // caller gets the address of a port where nobody listens any more.
    if (!reachable) {
        const FakeUpstream closed({}); // its port is free again once it is gone
        return closed.url();
    }
    // The caller owns the server and has to keep `holder` alive until its request is done.
    holder = std::make_unique<FakeUpstream>(reply);
    return holder->url();
}

// The key is a fixed word so that tests can look for it: it must appear in the Authorization
// header and must not appear in events, log lines or probe results.
UpstreamConfig configFor(const QString& url) {
    UpstreamConfig config{url, "tiny-model", "secret-key"};
    // One second keeps the test of a silent server short; that server stalls for 2500 ms, well
    // past this limit.
    config.readTimeoutSeconds = 1;
    return config;
}

} // namespace

// The tests drive the real HTTP client code against a FakeUpstream on the loopback address, then
// look at both ends: the events a RecordingWriter collected and the request the server received.
// Qt Test calls a slot once for each row of the slot with the same name and "_data" added.
class ServiceUpstreamTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reasoningAndContentBecomeEvents() {
        // The first chunk has a role but no text and must give no event. The last one has an empty
        // delta and only the finish reason, which has to be passed on as "length" and not replaced
        // by "stop".
        FakeUpstream upstream(
            {200, "text/event-stream",
             chunk({{"role", "assistant"}}) + chunk({{"reasoning_content", "Let me "}}) +
                 chunk({{"reasoning_content", "see."}}) + chunk({{"content", "Forty"}}) +
                 chunk({{"content", "-two"}}) + chunk({}, "length") + "data: [DONE]\n\n"});
        RecordingWriter out;
        UpstreamResponder(configFor(upstream.url())).answer(turn(), out);
        // The first content chunk has to close the thinking part, so the thinking events end
        // before "content". Each kind appears once in this list though two chunks of each are
        // sent; the joined texts below check that no piece was lost.
        QCOMPARE(shape(out.names()),
                 (QStringList{"thinking_start", "thinking_part_start", "thinking_summary",
                              "thinking_part_end", "thinking_duration", "thinking_end", "content",
                              "finish_reason"}));
        QCOMPARE(out.joined("thinking_summary"), QString("Let me see."));
        QCOMPARE(out.joined("content"), QString("Forty-two"));
        QCOMPARE(out.value("finish_reason").toString(), QString("length"));
        QCOMPARE(upstream.authorization(), QByteArray("Bearer secret-key"));
    }

    void requestCarriesHistoryAndBudget() {
        // This stream ends without a "[DONE]" line, and the finish reason must come through all
        // the same.
        FakeUpstream upstream({200, "text/event-stream", chunk({{"content", "ok"}}, "stop")});
        RecordingWriter out;
        ChatTurn withEarlier = turn();
        // This goes between the history and the new prompt as an assistant message, so two
        // assistant messages in a row are expected.
        withEarlier.earlierAnswer = "an answer without chat";
        UpstreamResponder(configFor(upstream.url())).answer(withEarlier, out);
        const QJsonObject request = upstream.request();
        QCOMPARE(request.value("model").toString(), QString("tiny-model"));
        QCOMPARE(request.value("stream").toBool(), true);
        QCOMPARE(request.value("max_tokens").toInteger(), 77);
        const QJsonArray messages = request.value("messages").toArray();
        QStringList roles, texts;
        for (const QJsonValue& message : messages) {
            roles.append(message["role"].toString());
            texts.append(message["content"].toString());
        }
        // Five messages: the system one, two of the four history entries, the earlier answer and
        // the prompt.
        QCOMPARE(roles, (QStringList{"system", "user", "assistant", "assistant", "user"}));
        QVERIFY(texts[0].contains("Units? Metric"));
        QCOMPARE(texts.mid(1), (QStringList{"first question", "first answer",
                                            "an answer without chat", "and now?"}));
        QCOMPARE(out.value("finish_reason").toString(), QString("stop"));
    }

    // The system message is the built-in one, the one chosen instead, or none at all; the
    // user's preferences go with any of them.
    void systemMessageIsTheChosenOne_data() {
        // No value leaves the configuration's own default in place, while an empty string asks for
        // no system message; a plain QString could not tell these two apart.
        QTest::addColumn<std::optional<QString>>("chosen");
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QString>("system");
        // What turn() gives without an earlier answer: two history messages and the prompt.
        const QStringList chat{"user", "assistant", "user"};
        QTest::newRow("built in") << std::optional<QString>() << QStringList{"system"} + chat
                                  << "You are Parlova, a helpful assistant that answers on a "
                                     "smartwatch. Keep answers short and plain: the answer "
                                     "first, in a sentence or two, with little Markdown. Answer "
                                     "in the language the user writes in. The user's "
                                     "preferences: Units? Metric.";
        QTest::newRow("chosen") << std::optional<QString>("Answer in full detail.")
                                << QStringList{"system"} + chat
                                << "Answer in full detail. The user's preferences: Units? Metric.";
        QTest::newRow("none") << std::optional<QString>("") << chat << "";
    }
    void systemMessageIsTheChosenOne() {
        QFETCH(std::optional<QString>, chosen);
        QFETCH(QStringList, roles);
        QFETCH(QString, system);
        FakeUpstream upstream({200, "text/event-stream", chunk({{"content", "ok"}}, "stop")});
        UpstreamConfig config = configFor(upstream.url());
        // Assigned only when the row has a value, so that the "built in" row tests the default of
        // UpstreamConfig itself.
        if (chosen)
            config.systemPrompt = *chosen;
        RecordingWriter out;
        UpstreamResponder(config).answer(turn(), out);
        QCOMPARE(out.joined("content"), QString("ok"));
        const QJsonArray messages = upstream.request().value("messages").toArray();
        QStringList sentRoles;
        for (const QJsonValue& message : messages)
            sentRoles.append(message["role"].toString());
        QCOMPARE(sentRoles, roles);
        // In the "none" row the first message is the user's, so there is no system text to
        // compare; the roles above already show that the message is absent.
        if (!system.isEmpty())
            QCOMPARE(messages.first()["content"].toString(), system);
    }

    void ollamaReasoningAndWholeCompletions_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("reasoning");
        // The reasoning comes under "reasoning" here, not "reasoning_content" as in the first
        // test, and must give the same events.
        QTest::newRow("reasoning field")
            << chunk({{"reasoning", "hmm"}}) + chunk({{"content", "yes"}}, "stop")
            << "text/event-stream"
            << "yes"
            << "hmm";
        // A single JSON object with "message" in place of "delta" and no "data: " prefix, as a
        // server sends when it ignores the wish to stream.
        QTest::newRow("not streamed")
            << QByteArray(
                   R"({"choices":[{"message":{"role":"assistant","content":"whole"},"finish_reason":"stop"}]})")
            << "application/json"
            << "whole"
            << "";
        // The blank line between events becomes "\r\n" too, so a reader that looks only for "\n\n"
        // would find no event. Neither chunk has a finish reason, and that alone must not count as
        // an error.
        QTest::newRow("crlf lines") << chunk({{"content", "a"}}).replace("\n", "\r\n") +
                                           chunk({{"content", "b"}}).replace("\n", "\r\n")
                                    << "text/event-stream"
                                    << "ab"
                                    << "";
    }
    void ollamaReasoningAndWholeCompletions() {
        QFETCH(QByteArray, body);
        QFETCH(QString, type);
        QFETCH(QString, content);
        QFETCH(QString, reasoning);
        FakeUpstream upstream({200, type.toStdString(), body});
        RecordingWriter out;
        UpstreamResponder(configFor(upstream.url())).answer(turn(), out);
        QCOMPARE(out.joined("content"), content);
        QCOMPARE(out.joined("thinking_summary"), reasoning);
        QVERIFY(!out.names().contains("error"));
    }

    // Every failure ends in an "error" event and a text that says why, never in a hang.
    void failuresAreExplained_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("reason");
        // The message inside the JSON error is added in brackets. The next row has an HTML body,
        // from which only the status is expected.
        QTest::newRow("http 500") << 500
                                  << QByteArray(R"({"error":{"message":"model not loaded"}})") << 0
                                  << true << "HTTP status 500 (model not loaded)";
        QTest::newRow("http 401 html")
            << 401 << QByteArray("<html>no</html>") << 0 << true << "HTTP status 401";
        // The failure arrives after a good status, inside the stream, and "error" is a plain
        // string here instead of an object with a message.
        QTest::newRow("error in stream")
            << 200 << QByteArray("data: {\"error\":\"overloaded\"}\n\n") << 0 << true
            << "overloaded";
        QTest::newRow("not json") << 200 << QByteArray("data: {nope\n\n") << 0 << true
                                  << "not JSON";
        // The stall of 2500 ms outlasts the read timeout of 1 second from configFor(), so the
        // client gives up before the reply comes.
        QTest::newRow("silent") << 200 << QByteArray() << 2500 << true << "went silent";
        QTest::newRow("refused") << 200 << QByteArray() << 0 << false << "could not connect";
        // The server repeats the key in its own message, so the key has to be replaced in that
        // text before it reaches the events or the log.
        QTest::newRow("key quoted back")
            << 401 << QByteArray(R"({"error":{"message":"Incorrect API key: secret-key"}})") << 0
            << true << "HTTP status 401 (Incorrect API key: [API key])";
    }
    void failuresAreExplained() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, stallMs);
        QFETCH(bool, reachable);
        QFETCH(QString, reason);
        std::unique_ptr<FakeUpstream> upstream;
        // The content type is application/json in every row, even where the body is an event
        // stream, so "data: " lines have to be recognised whatever the header says.
        const QString url =
            upstreamUrl(reachable, {status, "application/json", body, stallMs}, upstream);
        RecordingWriter out;
        // Has to exist before answer() runs, or the failure's log line would be missed.
        servicetest::LogCapture log;
        UpstreamResponder(configFor(url)).answer(turn(), out);
        QVERIFY2(out.value("error").toString().contains(reason),
                 qPrintable(out.value("error").toString()));
        // The reason also goes out as ordinary content, so a client that shows only the text still
        // tells the user what happened.
        QVERIFY(out.joined("content").contains("The model server failed: "));
        QVERIFY(!out.names().contains("finish_reason"));
        // One log line says what failed, with the status where there is one; never the key.
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains("upstream failure: ") && lines[0].contains(reason),
                 qPrintable(lines[0]));
        QVERIFY(!lines[0].contains("secret-key"));
        QVERIFY(!out.joined("content").contains("secret-key"));
    }

    // Some servers take the API version in the query.
    void queryIsKept_data() {
        QTest::addColumn<QString>("suffix");
        // The suffix follows a URL ending in /v1. The path has to be completed in front of the
        // "?", giving /v1/chat/completions?api-version=..., and must not be added twice when it is
        // already there.
        QTest::newRow("endpoint") << "/chat/completions?api-version=2024-06-01";
        QTest::newRow("base") << "?api-version=2024-06-01";
        QTest::newRow("base with slash") << "/?api-version=2024-06-01";
    }
    void queryIsKept() {
        QFETCH(QString, suffix);
        FakeUpstream upstream({200, "text/event-stream", chunk({{"content", "ok"}}, "stop")});
        RecordingWriter out;
        UpstreamResponder(configFor(upstream.url() + suffix)).answer(turn(), out);
        // The fake server answers completions on one path only, so getting "ok" proves the path,
        // and the next line proves the query.
        QCOMPARE(out.joined("content"), QString("ok"));
        QCOMPARE(upstream.apiVersion(), QByteArray("2024-06-01"));
    }

    // The start check: one request that costs no completion.
    void probeFindsAWrongUpstream_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("modelsStatus");
        QTest::addColumn<QString>("problem"); // empty: none
        QTest::newRow("answers") << true << 200 << "";
        // A server without a models list can still complete chats, so 404 is no problem; 401 and
        // 403 are, because the key would be refused for chats as well.
        QTest::newRow("no models list") << true << 404 << "";
        QTest::newRow("key refused") << true << 401 << "HTTP status 401";
        QTest::newRow("key forbidden") << true << 403 << "HTTP status 403";
        QTest::newRow("closed port") << false << 200 << "could not connect";
    }
    void probeFindsAWrongUpstream() {
        QFETCH(bool, reachable);
        QFETCH(int, modelsStatus);
        QFETCH(QString, problem);
        std::unique_ptr<FakeUpstream> upstream;
        const QString url =
            upstreamUrl(reachable, {200, "text/event-stream", {}, 0, modelsStatus}, upstream);
        // An empty result means that no problem was found.
        const QString found = UpstreamResponder(configFor(url)).probe();
        if (problem.isEmpty())
            QCOMPARE(found, QString());
        else
            QVERIFY2(found.contains(problem), qPrintable(found));
        QVERIFY(!found.contains("secret-key"));
    }

    // The failure notice is kept with the chat for the user, but a later turn does not send
    // it upstream as if the model had said it.
    void failureIsStoredButNeverSentUpstream() {
        FakeUpstream upstream({401, "application/json", R"({"error":{"message":"bad key"}})"});
        Store store(":memory:");
        // The store needs a user and a chat before it can hold messages. The user's message is
        // added by hand here, so after the run two messages are expected: this one and the failure
        // notice.
        const qint64 user = store.registerUser({"failing", "", "", "en"})->id;
        const ChatRecord chat = store.createChat(user, "t", 100);
        store.addMessage(chat.id, {0, "user", "hello", "text", {}, 0});
        UpstreamResponder responder(configFor(upstream.url()));
        RecordingWriter out;
        ChatTurn first = turn();
        first.history = {};
        // AnswerStream stands between responder and writer: it passes the events on and stores the
        // outcome in the chat.
        AnswerStream(store, chat, false, out).run(responder, first);

        const QList<MessageRecord> stored = store.recentMessages(chat.id, 10);
        QCOMPARE(stored.size(), 2);
        // The type sets the notice apart from a real answer and lets it be filtered out of later
        // requests.
        QCOMPARE(stored[1].type, QString("failure"));
        QVERIFY(stored[1].text.contains("The model server failed: HTTP status 401"));
        // The client is told the id of the stored notice, so its copy and the stored one can be
        // matched.
        QCOMPARE(out.value("message_id").toInteger(), stored[1].id);

        ChatTurn next = turn();
        next.history = stored;
        // Builds the body without sending it. "failed" occurs only in the notice, and finding
        // "hello" shows that the rest of the history was kept.
        const QByteArray request = responder.requestBody(next);
        QVERIFY2(!request.contains("failed"), request.constData());
        QVERIFY(request.contains("hello"));
    }

    void leavingClientStopsTheUpstreamRead() {
        QByteArray body;
        for (int i = 0; i < 200; ++i)
            body += chunk({{"content", QString("piece %1 ").arg(i)}});
        FakeUpstream upstream({200, "text/event-stream", body});
        RecordingWriter out;
        // The writer stands for a client that leaves after two events. Of 200 pieces only two may
        // be recorded, and no closing or error event may follow them.
        out.limit = 2;
        UpstreamResponder(configFor(upstream.url())).answer(turn(), out);
        QCOMPARE(out.events.size(), 2);
    }

    void streamReaderKeepsLinesAcrossPieces() {
        CompletionStream stream;
        const QByteArray body = chunk({{"content", "Hé"}}) + "data: [DONE]\n\n";
        QList<CompletionDelta> deltas;
        // Pieces of three bytes cut through lines and even through the prefix: the six bytes of
        // "data: " arrive in two pieces. The reader has to hold an unfinished line until its end
        // comes.
        for (qsizetype i = 0; i < body.size(); i += 3)
            deltas += stream.feed(body.mid(i, 3));
        deltas += stream.finish();
        // The "[DONE]" line ends the stream and gives no delta of its own.
        QCOMPARE(deltas.size(), 1);
        QCOMPARE(deltas[0].content, QString::fromUtf8("Hé"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(ServiceUpstreamTest)
#include "tst_service_upstream.moc"
