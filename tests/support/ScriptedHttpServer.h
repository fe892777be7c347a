// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>

class QTcpServer;
class QTcpSocket;

namespace testsupport {

// One request as it arrived on the wire.
struct RecordedRequest {
    QByteArray method;
    QByteArray path;                              // request target, e.g. "/api/users/login"
    QList<QPair<QByteArray, QByteArray>> headers; // in arrival order, names as sent
    QByteArray body;
    QByteArray raw; // the exact bytes of head and body

    // The value of the first header named `name` (case-insensitive), or a null array.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// How to answer one request.
struct ScriptedReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers, e.g. Content-Type
    QByteArray body;
    int delayMs = 0;      // pause before the status line
    int pieceSize = 0;    // send the body in pieces of this many bytes; 0 = at once
    int pieceDelayMs = 0; // pause between pieces
    // Close the connection after this many body bytes. The head then declares the full
    // Content-Length, so the client sees a broken transfer, not a short body.
    int dropAfterBytes = -1;
    bool silent = false;          // read the request, never answer
    bool closeUnanswered = false; // read the request, close the connection without a byte
};

// A real HTTP/1.1 server on 127.0.0.1 for tests. It answers requests in arrival order
// with the queued replies (matching by path when given), records every request byte
// for byte, and ends each body by closing the connection (no Content-Length), the way a
// streaming endpoint does.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    explicit ScriptedHttpServer(QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    // Listens on an ephemeral loopback port; false when that fails.
    bool listen();
    // Listens on `address` and `port` (0: an ephemeral one), e.g. 127.0.0.2 on the port of
    // another server; false when that fails.
    bool listen(const QHostAddress& address, quint16 port = 0);
    // "http://127.0.0.1:<port>", with the address listened on
    QString baseUrl() const;
    quint16 port() const;

    // The next request (to `path`, when not empty) is answered with `reply`.
    // A request with no reply queued is answered 404 with an empty body.
    void enqueue(const ScriptedReply& reply, const QByteArray& path = {});

    QList<RecordedRequest> requests() const;
    // Spins the event loop until `count` requests were received or the time-out passed.
    bool waitForRequests(int count, int timeoutMs = 5000);
    // Connections the client closed before the server ended them.
    int closedByClient() const;
    // Spins the event loop until `count` connections were closed by the client or the
    // time-out passed.
    bool waitForClosedByClient(int count, int timeoutMs = 5000);

signals:
    void requestReceived(int index);
    void connectionClosedByClient();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Where a redirect away from `origin` points for `path`: `target` is "other port" (another
// server, `elsewhere`, on an ephemeral port), "127.0.0.2" (`elsewhere` on origin's port at
// that address), "localhost" (origin under another name) or "https" (origin's port with
// another scheme). Empty when `elsewhere` cannot listen.
QString redirectElsewhere(const QString& target, const ScriptedHttpServer& origin,
                          ScriptedHttpServer& elsewhere, const QString& path);

} // namespace testsupport
