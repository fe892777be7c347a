// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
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
using testsupport::DiagnosticsCapture;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedReply;

namespace {

// Runs one request to its end on the virtual main queue and counts the completions.
struct Outcome {
    // Counted rather than flagged, so that a second delivery shows as 2 instead of hiding behind
    // the first.
    int calls = 0;
    HttpResult result;

    // The closure keeps a pointer to this Outcome, so the object must stay where it is until no
    // completion can run any more. A later completion overwrites `result`; only `calls` tells that
    // it happened.
    HttpClient::Completion recorder() {
        return [this](const HttpResult& r) {
            ++calls;
            result = r;
        };
    }
};

// Sends one request of `kind`: "form" (POST `body`), "get" or "bounded get" (4 KiB).
void sendAs(const QString& kind, const QString& url, const QByteArray& body, QObject* owner,
            Outcome& outcome) {
    // Any kind but the first two lands in the last branch, the overload with a limit. `body` goes
    // out for "form" alone.
    if (kind == "form")
        HttpClient::shared().sendForm(url, "POST", body, owner, outcome.recorder());
    else if (kind == "get")
        HttpClient::shared().get(url, owner, outcome.recorder());
    else
        HttpClient::shared().get(url, 4096, owner, outcome.recorder());
}

// A failing QVERIFY in here returns from this helper and not from the test that called it, so the
// test goes on to its own checks of the outcome.
void awaitOutcome(testsupport::VirtualClock& clock, const Outcome& outcome) {
    QVERIFY(clock.runUntil([&] { return outcome.calls > 0; }, 10000));
    // A second delivery would come from the same reply; give it a chance to show.
    QTest::qWait(50);
    // Drained after the wait, not before it: a completion that the wait put on the main queue
    // would otherwise stay there unseen.
    clock.drain();
}

} // namespace

// The tests share the one client behind HttpClient::shared(), so whatever a test sets on it lasts
// into the next unless cleanup() undoes it. Servers, clocks and outcomes are local to a test.
class TestHttp : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test and each data row, also after a failed one, so the short
    // time-out of the "silent" row cannot reach the rows behind it.
    void cleanup() { HttpClient::shared().setTransferTimeout(0); }

    void formRequestGoesOutByteExact() {
        // The clock is made before the first request, because its existence is what turns the main
        // queue into a virtual one that runs when the test says so.
        testsupport::VirtualClock clock;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply reply;
        reply.status = 201;
        reply.body = R"({"ok":true})";
        server.enqueue(reply, "/api/users/login");

        Outcome outcome;
        // Already percent-encoded, and the client must leave it so: encoding it again would turn
        // %40 into %2540 and the server would read another address.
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
        // The length is in bytes of the encoded body: 13 for the first pair, 1 for the ampersand
        // and 14 for the second pair make 28.
        QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
        QCOMPARE(request.body, body);
        // The blank line that ends the headers is followed by the body and nothing else, which
        // rules out chunk framing and a stray line break at the end.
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
        // Both the body and the header that would describe one must be missing; a GET that reused
        // the form path would show here.
        QVERIFY(request.body.isEmpty());
        QVERIFY(!request.hasHeader("Content-Type"));
    }

    // A body from outside is cut off at the caller's bound, whether the server announces its
    // size or streams it unannounced; one at the bound arrives whole.
    void boundedGetStopsALargerBody_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("accepted");
        // The size equals the limit passed to get(), so this row fixes the bound as inclusive:
        // 4096 bytes pass, and more do not.
        QTest::newRow("at the bound") << 4096 << false << true;
        QTest::newRow("over, unannounced") << 400000 << false << false;
        QTest::newRow("over, announced") << 400000 << true << false;
    }
    // The server sends pieces of 1024 bytes. Four of them fill the limit of 4096 and the fifth
    // crosses it, so in the unannounced row the client can tell from its own count long before all
    // 400000 bytes are there.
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
        // With this header the size is known before the first body byte; without it the client
        // learns it by counting what arrives.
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
            // The message names the caller's limit, not the size of the body. The bytes read
            // before the cut are withheld, so a caller can't take a truncated body for a whole
            // one.
            QCOMPARE(outcome.result.error,
                     std::optional<QString>("The answer is larger than 4096 bytes."));
            QVERIFY(outcome.result.body.isEmpty());
        }
    }

    // Rows with and without a body, since an empty error answer must come through as a status with
    // an empty body and not as a failure.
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
    // QNetworkReply reports an error of its own for statuses such as 404 or 500. The client must
    // keep these apart from transport failures: `error` stays unset, and the caller judges the
    // status and body.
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
        // PUT instead of POST shows that the method argument reaches the wire, which the last line
        // of the test checks.
        HttpClient::shared().sendForm(server.baseUrl() + "/x", "PUT", "a=1", this,
                                      outcome.recorder());
        awaitOutcome(clock, outcome);
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(outcome.result.status, std::optional<int>(status));
        QCOMPARE(outcome.result.body, body);
        // value_or() keeps the message expression valid when the test passes, since there is then
        // no error text to read.
        QVERIFY2(!outcome.result.error, qPrintable(outcome.result.error.value_or(QString())));
        QCOMPARE(server.requests().at(0).method, QByteArray("PUT"));
    }

    void bodyInDelayedPiecesArrivesWhole() {
        testsupport::VirtualClock clock;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply reply;
        // The tail differs from the filler, so a lost or misplaced last piece changes the result.
        // With pieces of 7, the 1003 bytes make 143 full pieces and one of 2, which splits "end"
        // into "e" and "nd".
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
    // Each kind breaks the request at another stage: before any connection, on connecting, while
    // waiting for an answer, or inside the body. All of them must end in one completion with a
    // non-empty error text.
    void transportFailuresCarryAnError() {
        QFETCH(QString, kind);
        testsupport::VirtualClock clock;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        QString url = server.baseUrl() + "/f";
        ScriptedReply reply;
        reply.body = QByteArray(100, 'b');
        if (kind == "drop") {
            // The server gives up after 10 of the 100 body bytes, so the client has a status and
            // part of a body when the connection goes.
            reply.dropAfterBytes = 10;
        } else if (kind == "silent") {
            reply.silent = true;
            // Set on the shared client, not on this request; cleanup() puts it back.
            HttpClient::shared().setTransferTimeout(300);
        } else if (kind == "refused") {
            // Listening on port 0 makes the system pick a free port. The URL has to be built
            // before the block ends, as the destructor then stops listening and a connection to
            // that port is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            url = QStringLiteral("http://127.0.0.1:%1/f").arg(closed.serverPort());
        } else {
            // The bracket of the IPv6 host is never closed, so the URL does not parse and the
            // request fails without reaching a server. The completion must still come, and through
            // the same queue.
            url = "http://[::1/f";
        }
        server.enqueue(reply);
        Outcome outcome;
        HttpClient::shared().get(url, this, outcome.recorder());
        awaitOutcome(clock, outcome);
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.result.error);
        QVERIFY(!outcome.result.error->isEmpty());
        // The time-out is the one kind whose wording is fixed here; the others need some text,
        // whatever it says.
        if (kind == "silent") {
            QCOMPARE(*outcome.result.error, QString("The request timed out."));
            // Given up on, the request leaves no connection open to the server.
            QVERIFY(server.waitForClosedByClient(1, 2000));
        }
        // These two never got an answer, so there can be no status. After a drop the status line
        // had already arrived, which is why that kind is left out.
        if (kind == "invalid" || kind == "refused")
            QVERIFY(!outcome.result.status);
    }

    void ownerGoneFirstDropsTheAnswerAndTheRequest_data() {
        QTest::addColumn<bool>("answered");
        QTest::newRow("gone while the request runs") << false;
        QTest::newRow("gone with the answer queued") << true;
    }
    // `answered` picks the moment at which the owner dies. With false, the reply is held back for
    // 200 ms and the request is still running. With true, the network part is over and the
    // completion waits on the virtual queue, which nothing has run yet.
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
        // A QPointer turns null when its object is destroyed, so the test can watch the reply go
        // without owning it.
        QPointer<QNetworkReply> running;
        HttpClient::shared().get(server.baseUrl() + "/g", owner.get(), outcome.recorder());
        // The lookup works because the running reply is a child of the owner. That parentage is
        // also what ends the request when the owner is deleted.
        running = owner->findChild<QNetworkReply*>();
        QVERIFY(running);
        QVERIFY(server.waitForRequests(1));
        // Once the reply object is gone, the client is done with the network and what is left is
        // the queued completion.
        if (answered)
            QTRY_VERIFY(!running);
        owner.reset();
        QVERIFY(!running);
        // A request cut off while running must also close its connection, or the server would go
        // on working for nobody.
        if (!answered)
            QVERIFY(server.waitForClosedByClient(1, 2000));
        // Longer than the 200 ms by which the answer is held back, so a late delivery has had time
        // to reach the queue before it is drained. The outcome is still alive then, and its
        // recorder could count the call.
        QTest::qWait(300);
        clock.drain();
        QCOMPARE(outcome.calls, 0);
    }

    // A redirect that leaves the origin is not followed: the request fails as a transport
    // failure, with no status to judge, and the other origin hears nothing.
    void redirectElsewhereFails_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("kind");
        // Four statuses, four targets and three kinds give 48 rows. The name is built from the
        // values, as in "form 307 to other port", so a failure tells its row.
        for (const int status : {307, 302, 301, 308})
            for (const char* target : {"other port", "127.0.0.2", "localhost", "https"})
                for (const char* kind : {"form", "get", "bounded get"})
                    QTest::addRow("%s %d to %s", kind, status, target)
                        << status << QString(target) << QString(kind);
    }
    void redirectElsewhereFails() {
        QFETCH(int, status);
        QFETCH(QString, target);
        QFETCH(QString, kind);
        testsupport::VirtualClock clock;
        ScriptedHttpServer origin;
        QVERIFY(origin.listen());
        // Not started here: redirectElsewhere() gets it together with the target and returns the
        // address to redirect to. An empty address means there is nothing to test against, hence
        // the check below.
        ScriptedHttpServer elsewhere;
        const QString location =
            testsupport::redirectElsewhere(target, origin, elsewhere, "/api/users/login");
        QVERIFY(!location.isEmpty());
        ScriptedReply redirect;
        redirect.status = status;
        redirect.headers = {{"Location", location.toUtf8()}};
        // A redirect may carry a body of its own. The test wants it dropped, so that no caller
        // reads this token as the answer.
        redirect.body = R"({"token":"from-the-redirect"})";
        origin.enqueue(redirect, "/api/users/login");
        ScriptedReply answer;
        answer.body = R"({"ok":true})";
        // Both servers hold an ordinary answer in reserve. A redirect followed over plain HTTP
        // would then end in a normal result and fail the checks below, instead of hanging.
        origin.enqueue(answer);
        elsewhere.enqueue(answer);

        // In place before the request is sent, so that the line about the refused redirect is
        // caught.
        DiagnosticsCapture diagnostics;
        Outcome outcome;
        const QByteArray body = "email=a%40b.c&password=secret-pw";
        const QString url = origin.baseUrl() + "/api/users/login";
        sendAs(kind, url, body, this, outcome);
        awaitOutcome(clock, outcome);
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.result.error);
        // The server did answer with a status, but passing on 307 or 302 would invite the caller
        // to judge it; leaving it unset marks the request as failed.
        QVERIFY(!outcome.result.status);
        QVERIFY(outcome.result.body.isEmpty());

        // Time for a second request to turn up at either server before they are counted.
        QTest::qWait(100);
        QCOMPARE(origin.requests().size(), 1);
        QCOMPARE(elsewhere.requests().size(), 0);
        const QStringList lines = diagnostics.lines();
        // One refusal leaves one line. It names the redirect but must not repeat the form body,
        // whose password serves as the marker searched for.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("redirect"), qPrintable(lines.first()));
        QVERIFY(!lines.first().contains("secret-pw"));
    }

    // A path change on the same scheme, host and port is followed.
    void redirectWithinTheOriginIsFollowed_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("kind");
        // 301 and 302 are tried with GET, because clients may turn a POST into a GET on them. The
        // form rows use 307 and 308, which require the method and body to be kept.
        QTest::newRow("get 301") << 301 << QString("get");
        QTest::newRow("get 302") << 302 << QString("get");
        QTest::newRow("bounded get 302") << 302 << QString("bounded get");
        QTest::newRow("form 307") << 307 << QString("form");
        QTest::newRow("form 308") << 308 << QString("form");
    }
    void redirectWithinTheOriginIsFollowed() {
        QFETCH(int, status);
        QFETCH(QString, kind);
        const bool form = kind == "form";
        testsupport::VirtualClock clock;
        ScriptedHttpServer origin;
        QVERIFY(origin.listen());
        ScriptedReply redirect;
        redirect.status = status;
        // A relative address, which the client has to resolve against the URL it asked for.
        redirect.headers = {{"Location", "/v2/target"}};
        origin.enqueue(redirect, "/target");
        ScriptedReply answer;
        // Differs from each redirect status in the rows, so the result can be told to come from
        // the second answer.
        answer.status = 201;
        answer.body = "moved-here";
        origin.enqueue(answer, "/v2/target");

        DiagnosticsCapture diagnostics;
        Outcome outcome;
        const QByteArray body = "a=1&b=2";
        const QString url = origin.baseUrl() + "/target";
        sendAs(kind, url, body, this, outcome);
        awaitOutcome(clock, outcome);
        QCOMPARE(outcome.calls, 1);
        QVERIFY2(!outcome.result.error, qPrintable(outcome.result.error.value_or(QString())));
        QCOMPARE(outcome.result.status, std::optional<int>(201));
        QCOMPARE(outcome.result.body, QByteArray("moved-here"));
        QCOMPARE(origin.requests().size(), 2);
        QCOMPARE(origin.requests().at(1).path, QByteArray("/v2/target"));
        if (form) {
            QCOMPARE(origin.requests().at(1).method, QByteArray("POST"));
            QCOMPARE(origin.requests().at(1).body, body);
        }
        // A redirect that is followed leaves no line, unlike one that is refused.
        QVERIFY(diagnostics.lines().isEmpty());
    }

    // Tests the scripted server that the other tests lean on: it must pick replies by path and
    // record a binary body unchanged.
    void serverRecordsMultipartBodyAndAnswersByPath() {
        testsupport::VirtualClock clock;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply first;
        first.body = "to-b";
        ScriptedReply second;
        second.body = "to-a";
        // Queued for /b first although /a is asked first, so a server that answered in queue order
        // would swap the two bodies.
        server.enqueue(first, "/b");
        server.enqueue(second, "/a");

        QByteArray multipart;
        multipart += "--XYZ\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n";
        multipart += "--XYZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f.bin\"\r\n";
        multipart += "Content-Type: application/octet-stream\r\n\r\n";
        // The explicit length of 6 keeps the bytes after the leading zero, where a plain C string
        // would end. The blank line inside them shows that the recorder doesn't take it for the
        // end of the headers.
        multipart += QByteArray("\0\r\n\r\n\xff", 6) + "\r\n--XYZ--\r\n";
        // The query does not hinder the match with the reply queued for "/a", yet the recorded
        // path keeps it.
        QNetworkRequest request(QUrl(server.baseUrl() + "/a?q=1"));
        request.setRawHeader("Content-Type", "multipart/form-data; boundary=XYZ");
        // Posted on the client's network manager directly, so no completion is queued for it. The
        // test itself waits for the reply, reads it and releases it.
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

// Supplies a main() with a QCoreApplication, so the tests have an event loop but need no display.
QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
