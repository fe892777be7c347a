#include "DiagnosticsCapture.h"
#include "KeyringSession.h"
#include "ScriptedHttpServer.h"
#include "SessionRig.h"
#include "account/AuthToken.h"
#include "platform/Endpoints.h"

#include <QTcpServer>
#include <QTest>

using chat::ChatParameters;
using chat::ChatViewModel;
using testsupport::eventStream;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedReply;
using testsupport::SessionRig;

namespace {

ScriptedReply streamedReply(const QByteArray& body, int pieceSize) {
    ScriptedReply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    reply.body = body;
    reply.pieceSize = pieceSize;
    return reply;
}

// What the chat screen does when it sends: the queued steps, then the request at once.
// `retryMessage` is raised first so that its clearing shows when the request has ended.
void sendPrompt(SessionRig& rig, const QString& prompt) {
    ChatViewModel& s = *rig.session;
    const bool continuing = s.chat() && s.chat()->id;
    ChatParameters parameters{{"message", prompt}};
    if (continuing)
        parameters.insert("chat", *s.chat()->id);
    rig.clock.post(&s, [&s, prompt] { s.addUserMessage(prompt); });
    s.setRetryMessage(true);
    rig.clock.post(&s, [&s] { s.refreshCurrentMessageId(); });
    rig.clock.post(&s, [&s] { s.beginAwaitingResponse(0, true); });
    if (continuing)
        s.continueChat(parameters, {});
    else
        s.startChat(parameters, {});
}

bool waitForEnd(SessionRig& rig) {
    return rig.clock.runUntil([&] { return !rig.session->retryMessage(); });
}

QByteArray partNamed(const QByteArray& name, const QByteArray& value) {
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

} // namespace

class TestChatSessionHttp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        bool loaded = false;
        account::whenAuthTokenLoaded(this, [&](const auto&) { loaded = true; });
        QTRY_VERIFY(loaded);
    }

    // A new chat and its continuation, each answer arriving in small pieces.
    void wholeExchange() {
        testsupport::DiagnosticsCapture quiet;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(
            streamedReply(eventStream({R"({"chat_id": 900})", R"({"title": "Hello"})",
                                       R"({"content": "Hi th"})", R"({"content": "ere \u00e9"})",
                                       R"({"finish_reason": "stop"})", R"({"message_id": 5001})"}),
                          5),
            "/api/chats");
        server.enqueue(
            streamedReply(eventStream({R"({"content": "Again"})", R"({"message_id": 5003})"}), 3),
            "/api/message");
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        SessionRig rig;
        ChatViewModel& s = *rig.session;

        sendPrompt(rig, "Hi");
        QVERIFY(waitForEnd(rig));
        QCOMPARE(testsupport::describeMessages(s),
                 (QStringList{"1 - user text 0 undated: Hi",
                              QString::fromUtf8("5001 900 assistant text 0 dated: Hi there é")}));
        QCOMPARE(s.chatTitle(), "Hello");
        QCOMPARE(testsupport::describeChat(s.chat()), "id=900 name=Hello");
        QCOMPARE(s.currentMessageId(), qint64(5001));
        QVERIFY(!s.messageWaiting() && !s.responseWaiting() && !s.error() && !s.isFetching());

        sendPrompt(rig, "More");
        QVERIFY(waitForEnd(rig));
        QCOMPARE(testsupport::describeMessages(s).mid(2),
                 (QStringList{"5002 900 user text 0 undated: More",
                              "5003 900 assistant text 0 dated: Again"}));

        const QList<testsupport::RecordedRequest> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].path, QByteArray("/api/chats"));
        QVERIFY(requests[0].body.contains(partNamed("message", "Hi")));
        QCOMPARE(requests[1].path, QByteArray("/api/message"));
        QVERIFY(requests[1].body.contains(partNamed("chat", "900")));
    }

    // The still-fetching check 1.0 s after the start and the reset while the request runs;
    // then a request that stalls inside a line, replaced by one that must not read that line.
    void fetchingResetAndTheNextRequest() {
        testsupport::DiagnosticsCapture quiet;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // The first 24 bytes end inside the line; the rest would come ten minutes later.
        ScriptedReply stalled = streamedReply("data: {\"content\": \"stale words\"}\n\n", 24);
        stalled.pieceDelayMs = 600000;
        server.enqueue(stalled, "/api/chats");
        server.enqueue(stalled, "/api/chats");
        server.enqueue(
            streamedReply(eventStream({R"({"chat_id": 4})", R"({"content": "fresh"})"}), 0),
            "/api/chats");
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        SessionRig rig;
        ChatViewModel& s = *rig.session;
        const auto stalledInsideALine = [&] {
            return s.responseBuffer() == "data: {\"content\": \"stale";
        };

        sendPrompt(rig, "First");
        QVERIFY(rig.clock.runUntil(stalledInsideALine));
        rig.clock.drain();
        QVERIFY(!s.messageWaiting());
        rig.clock.advance(0.999);
        QVERIFY(!s.isFetching());
        rig.clock.advance(0.001);
        QVERIFY(s.isFetching());
        s.resetChat();
        QVERIFY(!s.isFetching());

        sendPrompt(rig, "Second");
        QVERIFY(rig.clock.runUntil(stalledInsideALine));
        // Starting it cancels the stalled request, whose end clears the retry flag at once.
        sendPrompt(rig, "Third");
        QVERIFY(rig.clock.runUntil([&] { return testsupport::describeMessages(s).size() == 3; }));
        QCOMPARE(testsupport::describeMessages(s),
                 (QStringList{"1 - user text 0 undated: Second", "2 - user text 0 undated: Third",
                              "3 4 assistant text 0 dated: fresh"}));
        QVERIFY(!s.error());
    }

    void refusedConnection() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        platform::ServiceAddressOverride addresses(address + "/api", address);
        testsupport::DiagnosticsCapture quiet;
        SessionRig rig;

        sendPrompt(rig, "Hi");
        QVERIFY(waitForEnd(rig));
        QVERIFY(rig.session->error());
        QVERIFY(!rig.session->messageWaiting());
        QVERIFY(!rig.session->isFetching());
    }

    // An error status is no transport failure: its body is shown as the answer.
    void errorStatusBodyBecomesTheAnswer() {
        testsupport::DiagnosticsCapture quiet;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply reply;
        reply.status = 401;
        reply.body = R"({"detail":"Not authenticated"})";
        server.enqueue(reply, "/api/chats");
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        SessionRig rig;

        sendPrompt(rig, "Hi");
        QVERIFY(waitForEnd(rig));
        QCOMPARE(testsupport::describeMessages(*rig.session),
                 (QStringList{"1 - user text 0 undated: Hi",
                              R"(2 - assistant text 0 undated: {"detail":"Not authenticated"})"}));
        QVERIFY(!rig.session->error());
        QVERIFY(!rig.session->messageWaiting());
    }
};

int main(int argc, char** argv) {
    testsupport::useNoSecretService();
    QCoreApplication app(argc, argv);
    TestChatSessionHttp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatsession_http.moc"
