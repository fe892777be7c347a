#include "RecordingStreamDelegate.h"
#include "ScriptedHttpServer.h"
#include "platform/StreamingTransport.h"

#include <QTcpServer>
#include <QTest>

using platform::TransportError;
using testsupport::RecordingStreamDelegate;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedReply;

namespace {

QNetworkRequest requestTo(const QString& url, int timeoutMs = 60000) {
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Content-Type", "text/plain");
    request.setTransferTimeout(timeoutMs);
    return request;
}

} // namespace

class TestStreamingTransport : public QObject {
    Q_OBJECT
private slots:
    void qtErrorsMapToOneTable_data() {
        QTest::addColumn<int>("qtError");
        QTest::addColumn<bool>("cancelledByClient");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        const QString url = platform::urlLoadingErrorDomain();
        const QString qt = platform::qtNetworkErrorDomain();
        QTest::newRow("cancelled by us")
            << int(QNetworkReply::OperationCanceledError) << true << url << -999;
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
        QTest::newRow("protocol failure")
            << int(QNetworkReply::ProtocolFailure) << true << qt << 399;
    }
    void qtErrorsMapToOneTable() {
        QFETCH(int, qtError);
        QFETCH(bool, cancelledByClient);
        QFETCH(QString, domain);
        QFETCH(int, code);
        const TransportError error = platform::transportErrorFor(
            QNetworkReply::NetworkError(qtError), cancelledByClient, QStringLiteral("why"));
        QCOMPARE(error.domain, domain);
        QCOMPARE(error.code, code);
        QCOMPARE(error.description, QString("why"));
    }

    void bodyArrivesInOrderWhateverTheStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("pieceSize");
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
        reply.pieceDelayMs = pieceSize == 1 ? 1 : 0;
        server.enqueue(reply);
        RecordingStreamDelegate delegate;
        platform::StreamingTransport transport(this, delegate);
        transport.start(requestTo(server.baseUrl() + "/api/chats"), "body-bytes");
        QVERIFY(transport.isRunning());
        QTRY_COMPARE(delegate.errors.size(), 1);
        QCOMPARE(delegate.errors.first(), std::nullopt);
        QCOMPARE(delegate.received(), reply.body);
        QCOMPARE(delegate.events.last(), QString("end"));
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
            reply.dropAfterBytes = 11;
        } else if (kind == "silent") {
            reply.silent = true;
        } else if (kind == "stall") {
            reply.pieceSize = 6;
            reply.pieceDelayMs = 60000;
        } else {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            url = QStringLiteral("http://127.0.0.1:%1/api/chats").arg(closed.serverPort());
        }
        server.enqueue(reply);
        RecordingStreamDelegate delegate;
        platform::StreamingTransport transport(this, delegate);
        transport.start(requestTo(url, 300), "x");
        QTRY_COMPARE(delegate.errors.size(), 1);
        QVERIFY(delegate.errors.first());
        QCOMPARE(delegate.errors.first()->domain, domain);
        QCOMPARE(delegate.errors.first()->code, code);
        QCOMPARE(delegate.received(), received);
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
        slow.pieceSize = 6;
        slow.pieceDelayMs = 60000;
        server.enqueue(slow, "/one");
        ScriptedReply quick;
        quick.body = "second";
        server.enqueue(quick, "/two");
        RecordingStreamDelegate delegate;
        platform::StreamingTransport transport(this, delegate);
        transport.start(requestTo(server.baseUrl() + "/one"), "1");
        QTRY_COMPARE(delegate.events, QStringList{"data"});
        transport.start(requestTo(server.baseUrl() + "/two"), "2");
        QCOMPARE(delegate.events, (QStringList{"data", "end -999"}));
        QCOMPARE(delegate.errors.first()->domain, platform::urlLoadingErrorDomain());
        QTRY_COMPARE(delegate.events, (QStringList{"data", "end -999", "data", "end"}));
        QCOMPARE(delegate.pieces, (QList<QByteArray>{"first-", "second"}));
    }

    void cancelEndsAsCancelledAndDestructionStaysSilent() {
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply silent;
        silent.silent = true;
        server.enqueue(silent);
        server.enqueue(silent);
        RecordingStreamDelegate delegate;
        {
            platform::StreamingTransport transport(this, delegate);
            transport.start(requestTo(server.baseUrl() + "/a"), "a");
            QVERIFY(server.waitForRequests(1));
            transport.cancel();
            QCOMPARE(delegate.events, QStringList{"end -999"});
            QVERIFY(!transport.isRunning());
            transport.cancel();
            transport.start(requestTo(server.baseUrl() + "/b"), "b");
            QVERIFY(server.waitForRequests(2));
        }
        QTest::qWait(50);
        QCOMPARE(delegate.events, QStringList{"end -999"});
    }
};

QTEST_GUILESS_MAIN(TestStreamingTransport)
#include "tst_streaming_transport.moc"
