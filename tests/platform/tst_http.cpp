#include "ScriptedHttpServer.h"
#include "VirtualClock.h"
#include "platform/HttpClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTest>

using platform::HttpClient;
using platform::HttpResult;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedReply;

namespace {

// Runs one request to its end on the virtual main queue and counts the completions.
struct Outcome {
    int calls = 0;
    HttpResult result;

    HttpClient::Completion recorder() {
        return [this](const HttpResult& r) {
            ++calls;
            result = r;
        };
    }
};

void awaitOutcome(testsupport::VirtualClock& clock, const Outcome& outcome) {
    QVERIFY(clock.runUntil([&] { return outcome.calls > 0; }, 10000));
    // A second delivery would come from the same reply; give it a chance to show.
    QTest::qWait(50);
    clock.drain();
}

} // namespace

class TestHttp : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { HttpClient::shared().setTransferTimeout(0); }

    void formRequestGoesOutByteExact() {
        testsupport::VirtualClock clock;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply reply;
        reply.status = 201;
        reply.body = R"({"ok":true})";
        server.enqueue(reply, "/api/users/login");

        Outcome outcome;
        const QByteArray body = "email=a%40b.c&password=p%20w";
        HttpClient::shared().sendForm(server.baseUrl() + "/api/users/login", "POST", body, this,
                                      outcome.recorder());
        // Delivery waits for the main queue.
        QVERIFY(server.waitForRequests(1));
        QCOMPARE(outcome.calls, 0);
        awaitOutcome(clock, outcome);

        QCOMPARE(outcome.calls, 1);
        QCOMPARE(outcome.result.status, std::optional<int>(201));
        QCOMPARE(outcome.result.body, reply.body);
        QVERIFY(!outcome.result.error);

        const auto request = server.requests().at(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/api/users/login"));
        QCOMPARE(request.header("content-type"),
                 QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
        QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
        QCOMPARE(request.body, body);
        QVERIFY(request.raw.endsWith("\r\n\r\n" + body));
    }

    void getHasNoBody() {
        testsupport::VirtualClock clock;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply reply;
        reply.body = "[1,2]";
        server.enqueue(reply, "/settings");
        Outcome outcome;
        HttpClient::shared().get(server.baseUrl() + "/settings", this, outcome.recorder());
        awaitOutcome(clock, outcome);
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(outcome.result.body, QByteArray("[1,2]"));
        const auto request = server.requests().at(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QVERIFY(request.body.isEmpty());
        QVERIFY(!request.hasHeader("Content-Type"));
    }

    // A body from outside is cut off at the caller's bound, whether the server announces its
    // size or streams it unannounced; one at the bound arrives whole.
    void boundedGetStopsALargerBody_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("at the bound") << 4096 << false << true;
        QTest::newRow("over, unannounced") << 400000 << false << false;
        QTest::newRow("over, announced") << 400000 << true << false;
    }
    void boundedGetStopsALargerBody() {
        QFETCH(int, size);
        QFETCH(bool, announced);
        QFETCH(bool, accepted);
        testsupport::VirtualClock clock;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply reply;
        reply.body = QByteArray(size, 'p');
        reply.pieceSize = 1024;
        if (announced)
            reply.headers.append({"Content-Length", QByteArray::number(size)});
        server.enqueue(reply, "/picture");
        Outcome outcome;
        HttpClient::shared().get(server.baseUrl() + "/picture", 4096, this, outcome.recorder());
        awaitOutcome(clock, outcome);
        QCOMPARE(outcome.calls, 1);
        if (accepted) {
            QVERIFY(!outcome.result.error);
            QCOMPARE(outcome.result.body, reply.body);
        } else {
            QCOMPARE(outcome.result.error,
                     std::optional<QString>("The answer is larger than 4096 bytes."));
            QVERIFY(outcome.result.body.isEmpty());
        }
    }

    void statusIsReportedNotJudged_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("400 with body") << 400 << QByteArray(R"({"message":"bad"})");
        QTest::newRow("401 empty") << 401 << QByteArray();
        QTest::newRow("404 with body") << 404 << QByteArray("{}");
        QTest::newRow("409") << 409 << QByteArray("taken");
        QTest::newRow("500 with body") << 500 << QByteArray(R"({"a":1})");
        QTest::newRow("503 empty") << 503 << QByteArray();
    }
    void statusIsReportedNotJudged() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        testsupport::VirtualClock clock;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply reply;
        reply.status = status;
        reply.body = body;
        server.enqueue(reply);
        Outcome outcome;
        HttpClient::shared().sendForm(server.baseUrl() + "/x", "PUT", "a=1", this,
                                      outcome.recorder());
        awaitOutcome(clock, outcome);
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(outcome.result.status, std::optional<int>(status));
        QCOMPARE(outcome.result.body, body);
        QVERIFY2(!outcome.result.error, qPrintable(outcome.result.error.value_or(QString())));
        QCOMPARE(server.requests().at(0).method, QByteArray("PUT"));
    }

    void bodyInDelayedPiecesArrivesWhole() {
        testsupport::VirtualClock clock;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply reply;
        reply.body = QByteArray(1000, 'x') + "end";
        reply.pieceSize = 7;
        reply.pieceDelayMs = 1;
        reply.delayMs = 20;
        server.enqueue(reply);
        Outcome outcome;
        HttpClient::shared().get(server.baseUrl() + "/p", this, outcome.recorder());
        awaitOutcome(clock, outcome);
        QCOMPARE(outcome.result.body, reply.body);
        QVERIFY(!outcome.result.error);
    }

    void transportFailuresCarryAnError_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("dropped mid-body") << "drop";
        QTest::newRow("connection refused") << "refused";
        QTest::newRow("silent server times out") << "silent";
        QTest::newRow("invalid url") << "invalid";
    }
    void transportFailuresCarryAnError() {
        QFETCH(QString, kind);
        testsupport::VirtualClock clock;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        QString url = server.baseUrl() + "/f";
        ScriptedReply reply;
        reply.body = QByteArray(100, 'b');
        if (kind == "drop") {
            reply.dropAfterBytes = 10;
        } else if (kind == "silent") {
            reply.silent = true;
            HttpClient::shared().setTransferTimeout(300);
        } else if (kind == "refused") {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            url = QStringLiteral("http://127.0.0.1:%1/f").arg(closed.serverPort());
        } else {
            url = "http://[::1/f";
        }
        server.enqueue(reply);
        Outcome outcome;
        HttpClient::shared().get(url, this, outcome.recorder());
        awaitOutcome(clock, outcome);
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.result.error);
        QVERIFY(!outcome.result.error->isEmpty());
        if (kind == "silent")
            QCOMPARE(*outcome.result.error, QString("The request timed out."));
        if (kind == "invalid" || kind == "refused")
            QVERIFY(!outcome.result.status);
    }

    void ownerGoneFirstDropsTheAnswerAndTheRequest_data() {
        QTest::addColumn<bool>("answered");
        QTest::newRow("gone while the request runs") << false;
        QTest::newRow("gone with the answer queued") << true;
    }
    void ownerGoneFirstDropsTheAnswerAndTheRequest() {
        QFETCH(bool, answered);
        testsupport::VirtualClock clock;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply reply;
        reply.body = "late";
        reply.delayMs = answered ? 0 : 200;
        server.enqueue(reply);
        Outcome outcome;
        auto owner = std::make_unique<QObject>();
        QPointer<QNetworkReply> running;
        HttpClient::shared().get(server.baseUrl() + "/g", owner.get(), outcome.recorder());
        running = owner->findChild<QNetworkReply*>();
        QVERIFY(running);
        QVERIFY(server.waitForRequests(1));
        if (answered)
            QTRY_VERIFY(!running);
        owner.reset();
        QVERIFY(!running);
        QTest::qWait(300);
        clock.drain();
        QCOMPARE(outcome.calls, 0);
    }

    void serverRecordsMultipartBodyAndAnswersByPath() {
        testsupport::VirtualClock clock;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply first;
        first.body = "to-b";
        ScriptedReply second;
        second.body = "to-a";
        server.enqueue(first, "/b");
        server.enqueue(second, "/a");

        QByteArray multipart;
        multipart += "--XYZ\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n";
        multipart += "--XYZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f.bin\"\r\n";
        multipart += "Content-Type: application/octet-stream\r\n\r\n";
        multipart += QByteArray("\0\r\n\r\n\xff", 6) + "\r\n--XYZ--\r\n";
        QNetworkRequest request(QUrl(server.baseUrl() + "/a?q=1"));
        request.setRawHeader("Content-Type", "multipart/form-data; boundary=XYZ");
        QNetworkReply* replyA = HttpClient::shared().network().post(request, multipart);
        QVERIFY(server.waitForRequests(1));
        Outcome outcome;
        HttpClient::shared().get(server.baseUrl() + "/b", this, outcome.recorder());
        awaitOutcome(clock, outcome);
        QTRY_VERIFY(replyA->isFinished());
        QCOMPARE(replyA->readAll(), QByteArray("to-a"));
        replyA->deleteLater();
        QCOMPARE(outcome.result.body, QByteArray("to-b"));

        const auto recorded = server.requests().at(0);
        QCOMPARE(recorded.path, QByteArray("/a?q=1"));
        QCOMPARE(recorded.body, multipart);
        QCOMPARE(recorded.header("content-type"), QByteArray("multipart/form-data; boundary=XYZ"));
    }
};

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
