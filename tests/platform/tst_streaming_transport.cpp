// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
#include "RecordingStreamDelegate.h"
#include "ScriptedHttpServer.h"
#include "platform/StreamingTransport.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTest>
#include <QThread>

using platform::TransportError;
using testsupport::DiagnosticsCapture;
using testsupport::RecordingStreamDelegate;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedReply;

namespace {

// The default of 60 seconds keeps the time-out out of tests that are not about it;
// failuresEndWithTheirCode() passes 300 ms instead.
QNetworkRequest requestTo(const QString& url, int timeoutMs = 60000) {
    // The braces matter: with parentheses the line would declare a function taking a QUrl named
    // `url`.
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Content-Type", "text/plain");
    request.setTransferTimeout(timeoutMs);
    return request;
}

// A recognisable value, so that a test can search the captured lines for a piece of it.
const QByteArray token = "Bearer tok-3f9a1c-never-elsewhere";
const QByteArray chatBody = "--B\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\n"
                            "private words\r\n--B--\r\n";

// The chat request as the session sends it: the token and a body.
QNetworkRequest chatRequestTo(const QString& url) {
    // Starts from the plain request; setting Content-Type again replaces the text/plain given
    // there. The boundary must match the one that `chatBody` is built with.
    QNetworkRequest request = requestTo(url);
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=B");
    request.setRawHeader("Authorization", token);
    return request;
}

ScriptedReply redirectTo(int status, const QString& location) {
    ScriptedReply reply;
    reply.status = status;
    reply.headers = {{"Location", location.toUtf8()}};
    // Text that must never reach a delegate: it belongs to the redirect, not to the answer.
    reply.body = "moved";
    return reply;
}

// Notes, too, whether a call came on another thread than the main one: delegates keep their
// state without locks.
class ThreadNotingDelegate final : public RecordingStreamDelegate {
public:
    // Notes the thread first and then hands the call to the recorder, so the recorded events stay
    // the same as without this class.
    void receiveStreamData(const QByteArray& bytes) override {
        note();
        RecordingStreamDelegate::receiveStreamData(bytes);
    }
    void completeRequest(const std::optional<TransportError>& error) override {
        note();
        RecordingStreamDelegate::completeRequest(error);
    }

    // Sticky: one call from another thread keeps it true, however many proper ones follow.
    bool offMainThread = false;

private:
    void note() { offMainThread = offMainThread || QThread::currentThread() != qApp->thread(); }
};

} // namespace

// Each test drives a transport against scripted servers on the real event loop, without a virtual
// clock. The delegate is declared before the transport that refers to it, so it is destroyed after
// it.
class TestStreamingTransport : public QObject {
    Q_OBJECT
private slots:
    // Cancellation, time-outs and lost networks get negative codes in the URL loading domain. The
    // other errors keep their Qt number in the Qt domain, as with 1 for a refused connection.
    void qtErrorsMapToOneTable_data() {
        QTest::addColumn<int>("qtError");
        QTest::addColumn<bool>("cancelledByClient");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        const QString url = platform::urlLoadingErrorDomain();
        const QString qt = platform::qtNetworkErrorDomain();
        QTest::newRow("cancelled by us")
            << int(QNetworkReply::OperationCanceledError) << true << url << -999;
        // Qt reports the same error for an abort and for an expired transfer time-out. The flag
        // separates them: true gives -999, false gives -1001.
        QTest::newRow("transfer time-out")
            << int(QNetworkReply::OperationCanceledError) << false << url << -1001;
        QTest::newRow("socket time-out")
            << int(QNetworkReply::TimeoutError) << false << url << -1001;
        QTest::newRow("network lost")
            << int(QNetworkReply::TemporaryNetworkFailureError) << false << url << -1009;
        QTest::newRow("no network session")
            << int(QNetworkReply::NetworkSessionFailedError) << false << url << -1009;
        QTest::newRow("unreachable network")
            << int(QNetworkReply::UnknownNetworkError) << false << url << -1009;
        QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << false << qt << 1;
        QTest::newRow("closed early")
            << int(QNetworkReply::RemoteHostClosedError) << false << qt << 2;
        QTest::newRow("host not found")
            << int(QNetworkReply::HostNotFoundError) << false << qt << 3;
        QTest::newRow("tls handshake")
            << int(QNetworkReply::SslHandshakeFailedError) << false << qt << 6;
        // The flag is set here on purpose: it counts for the cancelled error and must not turn a
        // different failure into a cancellation.
        QTest::newRow("protocol failure")
            << int(QNetworkReply::ProtocolFailure) << true << qt << 399;
    }
    void qtErrorsMapToOneTable() {
        QFETCH(int, qtError);
        QFETCH(bool, cancelledByClient);
        QFETCH(QString, domain);
        QFETCH(int, code);
        // The column holds a plain int, so the value is cast back to the enum here.
        const TransportError error = platform::transportErrorFor(
            QNetworkReply::NetworkError(qtError), cancelledByClient, QStringLiteral("why"));
        QCOMPARE(error.domain, domain);
        QCOMPARE(error.code, code);
        QCOMPARE(error.description, QString("why"));
    }

    void bodyArrivesInOrderWhateverTheStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("pieceSize");
        // One byte at a time also splits the two UTF-8 bytes of the accented letter in the body,
        // so the transport must pass on raw bytes and not decode piece by piece.
        QTest::newRow("200 in 1-byte pieces") << 200 << 1;
        QTest::newRow("200 at once") << 200 << 0;
        QTest::newRow("500 with a body") << 500 << 3;
        QTest::newRow("401 with a body") << 401 << 0;
    }
    void bodyArrivesInOrderWhateverTheStatus() {
        QFETCH(int, status);
        QFETCH(int, pieceSize);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply reply;
        reply.status = status;
        reply.body = "data: {\"chat_id\":1}\n\ndata: {\"content\":\"héllo\"}\n\n";
        reply.pieceSize = pieceSize;
        // The pause keeps the single bytes from being sent in one burst; the other rows need none.
        reply.pieceDelayMs = pieceSize == 1 ? 1 : 0;
        server.enqueue(reply);
        ThreadNotingDelegate delegate;
        platform::StreamingTransport transport(this, delegate);
        transport.start(requestTo(server.baseUrl() + "/api/chats"), "body-bytes");
        // Running from the moment start() returns, before any byte has come back.
        QVERIFY(transport.isRunning());
        QTRY_COMPARE(delegate.errors.size(), 1);
        // An end without an error, in the 401 and 500 rows too: the status does not make the
        // transfer a failure, and the body is delivered either way.
        QCOMPARE(delegate.errors.first(), std::nullopt);
        QCOMPARE(delegate.received(), reply.body);
        // The end comes after all data, so a delegate may treat it as the last call for this
        // request.
        QCOMPARE(delegate.events.last(), QString("end"));
        QVERIFY(!delegate.offMainThread);
        QVERIFY(!transport.isRunning());
        QCOMPARE(server.requests().at(0).method, QByteArray("POST"));
        QCOMPARE(server.requests().at(0).body, QByteArray("body-bytes"));
    }

    void failuresEndWithTheirCode_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("received");
        QTest::newRow("dropped mid-body")
            << "drop" << platform::qtNetworkErrorDomain()
            << int(QNetworkReply::RemoteHostClosedError) << QByteArray("data: {\"con");
        QTest::newRow("refused") << "refused" << platform::qtNetworkErrorDomain()
                                 << int(QNetworkReply::ConnectionRefusedError) << QByteArray();
        QTest::newRow("silent server times out")
            << "silent" << platform::urlLoadingErrorDomain() << -1001 << QByteArray();
        QTest::newRow("stalls after a piece")
            << "stall" << platform::urlLoadingErrorDomain() << -1001 << QByteArray("data: ");
    }
    // What arrived before the failure is delivered all the same, then comes a single end with the
    // error. The two time-out rows differ in this: "silent" yields nothing, "stall" yields its
    // first piece.
    void failuresEndWithTheirCode() {
        QFETCH(QString, kind);
        QFETCH(QString, domain);
        QFETCH(int, code);
        QFETCH(QByteArray, received);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        QString url = server.baseUrl() + "/api/chats";
        ScriptedReply reply;
        reply.body = "data: {\"content\":\"x\"}\n\n";
        if (kind == "drop") {
            // Eleven bytes reach into the JSON text and end after `data: {"con`, which is what the
            // row expects to receive.
            reply.dropAfterBytes = 11;
        } else if (kind == "silent") {
            reply.silent = true;
        } else if (kind == "stall") {
            // The first six bytes are "data: ", and the next piece is a minute away. With a
            // time-out of 300 ms the request ends in between.
            reply.pieceSize = 6;
            reply.pieceDelayMs = 60000;
        } else {
            // The port is free once this block ends and the server is destroyed, so connecting to
            // it is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            url = QStringLiteral("http://127.0.0.1:%1/api/chats").arg(closed.serverPort());
        }
        server.enqueue(reply);
        ThreadNotingDelegate delegate;
        platform::StreamingTransport transport(this, delegate);
        transport.start(requestTo(url, 300), "x");
        QTRY_COMPARE(delegate.errors.size(), 1);
        QVERIFY(delegate.errors.first());
        QCOMPARE(delegate.errors.first()->domain, domain);
        QCOMPARE(delegate.errors.first()->code, code);
        QCOMPARE(delegate.received(), received);
        QVERIFY(!delegate.offMainThread);
        // A request given up on at its time-out leaves no connection open to the server.
        if (code == platform::timedOutErrorCode)
            QVERIFY(server.waitForClosedByClient(1, 2000));
        // Leaves time for a second end, which would make the count 2.
        QTest::qWait(50);
        QCOMPARE(delegate.errors.size(), 1);
    }

    // Two answers never interleave: the running request ends as cancelled before the new
    // one sends anything.
    void newRequestCancelsTheRunningOne() {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply slow;
        slow.body = "first-answer-first-answer";
        // Six bytes and then a long pause: the first request has delivered something and is
        // certain to be still running when the second starts.
        slow.pieceSize = 6;
        slow.pieceDelayMs = 60000;
        server.enqueue(slow, "/one");
        ScriptedReply quick;
        quick.body = "second";
        server.enqueue(quick, "/two");
        RecordingStreamDelegate delegate;
        platform::StreamingTransport transport(this, delegate);
        transport.start(requestTo(server.baseUrl() + "/one"), "1");
        // Waits for the first piece, so that the change comes in the middle of an answer and not
        // before it.
        QTRY_COMPARE(delegate.events, QStringList{"data"});
        transport.start(requestTo(server.baseUrl() + "/two"), "2");
        // Compared without returning to the event loop, which shows that start() itself reports
        // the cancellation before it returns.
        QCOMPARE(delegate.events, (QStringList{"data", "end -999"}));
        QCOMPARE(delegate.errors.first()->domain, platform::urlLoadingErrorDomain());
        QTRY_COMPARE(delegate.events, (QStringList{"data", "end -999", "data", "end"}));
        // Nothing of the first answer follows its first piece, so the second begins on a clean
        // boundary.
        QCOMPARE(delegate.pieces, (QList<QByteArray>{"first-", "second"}));
    }

    // A redirect that leaves the origin (another port, host or scheme) is not followed,
    // whatever policy the caller set: the request fails, and the token and body stay home.
    void redirectElsewhereFailsAndCarriesNothing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("callerFollowsAll");
        // Five statuses and four targets give 20 rows, and the one added below covers a caller
        // with a looser policy.
        for (const int status : {307, 302, 301, 303, 308})
            for (const char* target : {"other port", "127.0.0.2", "localhost", "https"})
                QTest::addRow("%d to %s", status, target) << status << QString(target) << false;
        QTest::newRow("307 to other port, caller asked to follow")
            << 307 << QString("other port") << true;
    }
    void redirectElsewhereFailsAndCarriesNothing() {
        QFETCH(int, status);
        QFETCH(QString, target);
        QFETCH(bool, callerFollowsAll);
        ScriptedHttpServer origin;
        QVERIFY(origin.listen());
        ScriptedHttpServer elsewhere;
        const QString location =
            testsupport::redirectElsewhere(target, origin, elsewhere, "/api/chats");
        QVERIFY(!location.isEmpty());
        origin.enqueue(redirectTo(status, location), "/api/chats");
        ScriptedReply answer;
        answer.body = "data: {\"content\":\"elsewhere\"}\n\n";
        // Answers waiting at both servers make a redirect that is followed over plain HTTP visible
        // as data and as an extra request.
        origin.enqueue(answer);
        elsewhere.enqueue(answer);

        DiagnosticsCapture diagnostics;
        RecordingStreamDelegate delegate;
        platform::StreamingTransport transport(this, delegate);
        QNetworkRequest request = chatRequestTo(origin.baseUrl() + "/api/chats");
        // This policy would allow the hop to another port. The transport must put its own in place
        // of it, or the outcome of this row would change.
        if (callerFollowsAll)
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::NoLessSafeRedirectPolicy);
        transport.start(request, chatBody);
        QTRY_COMPARE(delegate.errors.size(), 1);
        QVERIFY(delegate.errors.first());
        QCOMPARE(delegate.errors.first()->domain, platform::qtNetworkErrorDomain());
        // The refusal uses Qt's own redirect error, so the delegate can tell it from a lost
        // connection.
        QCOMPARE(delegate.errors.first()->code, int(QNetworkReply::InsecureRedirectError));
        // Not even the body of the redirect itself is passed on.
        QCOMPARE(delegate.received(), QByteArray());
        QVERIFY(!transport.isRunning());

        // Gives a late second end or a stray request the time to appear before they are counted.
        QTest::qWait(200);
        QCOMPARE(delegate.errors.size(), 1);
        QCOMPARE(origin.requests().size(), 1);
        // The origin did get the token, so its absence elsewhere is not due to a request sent
        // without one.
        QCOMPARE(origin.requests().at(0).header("Authorization"), token);
        QCOMPARE(elsewhere.requests().size(), 0);

        const QStringList lines = diagnostics.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("redirect"), qPrintable(lines.first()));
        // The line names the origin, so the log tells which server sent the redirect, while the
        // token stays out of it.
        QVERIFY2(lines.first().contains(origin.baseUrl()), qPrintable(lines.first()));
        QVERIFY(!lines.first().contains("tok-3f9a1c"));
    }

    // Within the origin (a path change on the same scheme, host and port) a redirect is
    // followed as before; 307 and 308 send the token and body again.
    void redirectWithinTheOriginIsFollowed_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("relative");
        QTest::newRow("307 relative") << 307 << true;
        QTest::newRow("307 absolute") << 307 << false;
        QTest::newRow("308 absolute") << 308 << false;
    }
    void redirectWithinTheOriginIsFollowed() {
        QFETCH(int, status);
        QFETCH(bool, relative);
        ScriptedHttpServer origin;
        QVERIFY(origin.listen());
        // Both spellings lead to the same place. The relative one has no host to compare until it
        // is resolved against the request's URL.
        const QString location =
            relative ? QStringLiteral("/api/v2/chats") : origin.baseUrl() + "/api/v2/chats";
        origin.enqueue(redirectTo(status, location), "/api/chats");
        ScriptedReply answer;
        answer.body = "data: {\"content\":\"here\"}\n\n";
        origin.enqueue(answer, "/api/v2/chats");

        DiagnosticsCapture diagnostics;
        RecordingStreamDelegate delegate;
        platform::StreamingTransport transport(this, delegate);
        transport.start(chatRequestTo(origin.baseUrl() + "/api/chats"), chatBody);
        QTRY_COMPARE(delegate.errors.size(), 1);
        QCOMPARE(delegate.errors.first(), std::nullopt);
        // Equal to the second answer alone: the "moved" body of the redirect is swallowed, as it
        // would otherwise stand in front of the stream.
        QCOMPARE(delegate.received(), answer.body);
        QCOMPARE(origin.requests().size(), 2);
        const auto followed = origin.requests().at(1);
        QCOMPARE(followed.path, QByteArray("/api/v2/chats"));
        QCOMPARE(followed.method, QByteArray("POST"));
        QCOMPARE(followed.header("Authorization"), token);
        QCOMPARE(followed.body, chatBody);
        QVERIFY(diagnostics.lines().isEmpty());
    }

    // Two ways to stop a request. cancel() tells the delegate at once with -999; destroying the
    // transport closes the connection but calls nobody, since the owner may be going away too.
    void cancelEndsAsCancelledAndDestructionStaysSilent() {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply silent;
        silent.silent = true;
        server.enqueue(silent);
        // One silent reply for each of the two requests, so neither can end by itself.
        server.enqueue(silent);
        RecordingStreamDelegate delegate;
        {
            // The inner block ends the transport's life while /b is still running. The delegate
            // outlives it and would record a call made from the destructor.
            platform::StreamingTransport transport(this, delegate);
            transport.start(requestTo(server.baseUrl() + "/a"), "a");
            QVERIFY(server.waitForRequests(1));
            transport.cancel();
            QCOMPARE(delegate.events, QStringList{"end -999"});
            QVERIFY(!transport.isRunning());
            QVERIFY(server.waitForClosedByClient(1, 2000));
            // Nothing is running now, so this adds no event; the final comparison would show a
            // second end.
            transport.cancel();
            // A cancelled transport can be started again.
            transport.start(requestTo(server.baseUrl() + "/b"), "b");
            QVERIFY(server.waitForRequests(2));
        }
        // The count runs over the whole life of the server: one connection closed by cancel() and
        // one by the destructor.
        QVERIFY(server.waitForClosedByClient(2, 2000));
        QTest::qWait(50);
        QCOMPARE(delegate.events, QStringList{"end -999"});
    }
};

QTEST_GUILESS_MAIN(TestStreamingTransport)
#include "tst_streaming_transport.moc"
