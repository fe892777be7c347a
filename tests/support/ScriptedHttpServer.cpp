// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptedHttpServer.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace testsupport {

namespace {

// Serves scripted HTTP replies over real TCP sockets and records the requests it gets. A
// connection gathers its bytes in a buffer until parseRequest finds a whole request or a malformed
// one. A whole request takes a matching reply from the queue and is recorded and signalled; a
// ReplyWriter then sends the answer and closes the connection. The work runs in event loop
// callbacks, so the wait methods spin a nested loop instead of blocking. The queue, the records
// and the count of client closes are shared through Impl.
struct QueuedReply {
    ScriptedReply reply;
    QByteArray path;
};

// A status outside the list still gets a well-formed status line: 418 goes out as "HTTP/1.1 418
// Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Set on a socket the server closes itself, so its end is not counted as the client's.
constexpr char closedByServerProperty[] = "closedByServer";

// The mark must come first: with nothing left to write, disconnectFromHost() can emit disconnected
// before it returns, and the handler reads the mark. With bytes still pending, the socket sends
// them before it closes.
void closeFromServer(QTcpSocket* socket) {
    socket->setProperty(closedByServerProperty, true);
    socket->disconnectFromHost();
}

bool hasHeaderIn(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name) {
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Incomplete asks the caller to keep its buffer and try again with more bytes; Malformed cannot be
// cured by more bytes. The output request is filled in for Complete alone.
enum class ParseState { Incomplete, Complete, Malformed };

// Reads one request from the front of `buffer`; the body length comes from Content-Length.
ParseState parseRequest(const QByteArray& buffer, RecordedRequest& out) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return ParseState::Incomplete;
    // Splitting at '\n' leaves a '\r' at the end of the lines, which trimmed() takes off below.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // A doubled space yields an empty extra part, so such a request line counts as malformed too.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/"))
        return ParseState::Malformed;
    RecordedRequest request;
    request.method = requestLine[0];
    request.path = requestLine[1];
    qint64 contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // -1 means the line has no colon, 0 that the name before it is empty.
        if (colon <= 0)
            return ParseState::Malformed;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            contentLength = value.toLongLong(&ok);
            if (!ok || contentLength < 0)
                return ParseState::Malformed;
        }
    }
    // The 4 is the blank-line separator. "GET / HTTP/1.1", one "Host: a" line and no body give
    // headEnd 23 and a total of 27. Without a Content-Length the body counts as empty.
    const qint64 total = headEnd + 4 + contentLength;
    if (buffer.size() < total)
        return ParseState::Incomplete;
    // Fitted copies: the socket's read buffer is many times a request's size, and a server
    // that records hundreds of requests would otherwise keep every one of those buffers.
    request.body = QByteArray(buffer.constData() + headEnd + 4, contentLength);
    request.raw = QByteArray(buffer.constData(), total);
    out = std::move(request);
    return ParseState::Complete;
}

// Writes the head, then the body piece by piece, then closes the connection. Lives as a
// child of its socket, so a connection closed early takes its pending pieces with it.
class ReplyWriter : public QObject {
public:
    // The caller need not keep the pointer, since the socket owns the writer. The constructor only
    // prepares head and body; nothing is written before the event loop runs the timer, even with a
    // delay of 0.
    ReplyWriter(QTcpSocket* socket, const ScriptedReply& reply)
        : QObject(socket), socket_(socket), pieceDelayMs_(reply.pieceDelayMs) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                          reasonPhrase(reply.status) + "\r\n";
        for (const auto& header : reply.headers)
            head += header.first + ": " + header.second + "\r\n";
        QByteArray body = reply.body;
        // With a body of 10 bytes and dropAfterBytes 4, the head announces 10 and 4 are sent. A
        // value of 0 sends the head alone, and a negative one turns the cut off.
        if (reply.dropAfterBytes >= 0) {
            if (!hasHeaderIn(reply.headers, "Content-Length"))
                head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            body = body.left(reply.dropAfterBytes);
        }
        head += "Connection: close\r\n\r\n";
        head_ = head;
        body_ = body;
        // Without a piece size the whole body is a single step. The lower bound of 1 keeps the
        // step positive for an empty body.
        step_ = reply.pieceSize > 0 ? reply.pieceSize : qMax<qsizetype>(body.size(), 1);
        QTimer::singleShot(reply.delayMs, this, [this] { writeNext(); });
    }

private:
    // Each piece is cut from the body when it is written, so a long body is held once.
    void writeNext() {
        // The calls run as a chain of timers: head, pieces, close. A body of 10 bytes in pieces of
        // 4 goes out as 4, 4 and 2; then next_ is 12, past the end, and the next call closes the
        // connection.
        if (written_ == 0) {
            socket_->write(head_);
        } else if (next_ >= body_.size()) {
            closeFromServer(socket_);
            return;
        } else {
            socket_->write(body_.constData() + next_, qMin(step_, body_.size() - next_));
            next_ += step_;
        }
        // Pushes the bytes towards the network now, so that pieces are not gathered in the
        // socket's buffer and sent as one.
        socket_->flush();
        ++written_;
        // The head and the first piece go out together; later pieces wait their turn.
        const int delay = written_ <= 1 || next_ >= body_.size() ? 0 : pieceDelayMs_;
        // The writer is the timer's context, so a writer deleted with its socket is not called
        // again.
        QTimer::singleShot(delay, this, [this] { writeNext(); });
    }

    QTcpSocket* socket_;
    QByteArray head_;
    QByteArray body_;
    qsizetype step_;
    qsizetype next_ = 0;
    int written_ = 0;
    int pieceDelayMs_;
};

} // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    return hasHeaderIn(headers, name);
}

struct ScriptedHttpServer::Impl {
    QTcpServer server;
    QList<RecordedRequest> requests;
    QList<QueuedReply> queue;
    int closedByClient = 0;

    // Takes the first queued reply that fits, so replies for other paths stay queued for later.
    // One queued for "/api/chats" also answers "/api/chats?page=2". For a target without '?',
    // left(-1) is empty, and the comparison with the whole target does the matching.
    ScriptedReply takeReplyFor(const QByteArray& target) {
        const QByteArray path = target.left(target.indexOf('?'));
        for (qsizetype i = 0; i < queue.size(); ++i) {
            if (queue[i].path.isEmpty() || queue[i].path == path || queue[i].path == target)
                return queue.takeAt(i).reply;
        }
        ScriptedReply notFound;
        notFound.status = 404;
        return notFound;
    }
};

ScriptedHttpServer::ScriptedHttpServer(QObject* parent) : QObject(parent), d(new Impl) {
    connect(&d->server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the loop empties the list.
        while (QTcpSocket* socket = d->server.nextPendingConnection()) {
            // The server object is no child of this one, so without the new parent the
            // destructor's search would miss the socket.
            socket->setParent(this);
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                if (!socket->property(closedByServerProperty).toBool()) {
                    ++d->closedByClient;
                    emit connectionClosedByClient();
                }
                // Deletion is put off because the socket is still emitting its signal here.
                socket->deleteLater();
            });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                // TCP may split a request anywhere, so bytes are added up and parsed again from
                // the front.
                buffer->append(socket->readAll());
                RecordedRequest request;
                switch (parseRequest(*buffer, request)) {
                case ParseState::Incomplete:
                    return;
                case ParseState::Malformed: {
                    // A malformed request is neither recorded nor signalled, and uses up no queued
                    // reply.
                    ScriptedReply bad;
                    bad.status = 400;
                    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
                    new ReplyWriter(socket, bad);
                    return;
                }
                case ParseState::Complete:
                    break;
                }
                // One request per connection: every reply closes it.
                disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
                // Taken before the signal, so a reply enqueued by a requestReceived handler serves
                // a later request.
                const ScriptedReply reply = d->takeReplyFor(request.path);
                d->requests.append(request);
                emit requestReceived(d->requests.size() - 1);
                // closeUnanswered wins over silent. A silent connection stays open until the
                // client closes it or the server is destroyed.
                if (reply.closeUnanswered)
                    closeFromServer(socket);
                else if (!reply.silent)
                    new ReplyWriter(socket, reply);
            });
        }
    });
}

// Left to QObject, the sockets would be deleted after d, and their disconnected handlers would
// reach into freed state.
ScriptedHttpServer::~ScriptedHttpServer() {
    // Connections go before the state their handlers use.
    qDeleteAll(findChildren<QTcpSocket*>());
}

bool ScriptedHttpServer::listen() {
    return listen(QHostAddress(QHostAddress::LocalHost));
}

bool ScriptedHttpServer::listen(const QHostAddress& address, quint16 port) {
    return d->server.listen(address, port);
}

QString ScriptedHttpServer::baseUrl() const {
    return QStringLiteral("http://%1:%2")
        .arg(d->server.serverAddress().toString())
        .arg(d->server.serverPort());
}

quint16 ScriptedHttpServer::port() const {
    return d->server.serverPort();
}

void ScriptedHttpServer::enqueue(const ScriptedReply& reply, const QByteArray& path) {
    d->queue.append({reply, path});
}

QList<RecordedRequest> ScriptedHttpServer::requests() const {
    return d->requests;
}

// The count covers the server's whole life, not just this call. It is checked first because past
// signals are not repeated, and again at the end to tell success from a time-out.
bool ScriptedHttpServer::waitForRequests(int count, int timeoutMs) {
    if (d->requests.size() >= count)
        return true;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    connect(this, &ScriptedHttpServer::requestReceived, &loop, [&] {
        if (d->requests.size() >= count)
            loop.quit();
    });
    loop.exec();
    return d->requests.size() >= count;
}

int ScriptedHttpServer::closedByClient() const {
    return d->closedByClient;
}

bool ScriptedHttpServer::waitForClosedByClient(int count, int timeoutMs) {
    if (d->closedByClient >= count)
        return true;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    connect(this, &ScriptedHttpServer::connectionClosedByClient, &loop, [&] {
        if (d->closedByClient >= count)
            loop.quit();
    });
    loop.exec();
    return d->closedByClient >= count;
}

// A target other than the named ones is treated as "localhost". The first two cases make
// `elsewhere` listen, so it must not be listening yet; `origin` must be listening for its port to
// be known.
QString redirectElsewhere(const QString& target, const ScriptedHttpServer& origin,
                          ScriptedHttpServer& elsewhere, const QString& path) {
    if (target == QLatin1String("other port"))
        return elsewhere.listen() ? elsewhere.baseUrl() + path : QString();
    if (target == QLatin1String("127.0.0.2"))
        return elsewhere.listen(QHostAddress(QStringLiteral("127.0.0.2")), origin.port())
                   ? elsewhere.baseUrl() + path
                   : QString();
    const QString scheme = target == QLatin1String("https") ? QStringLiteral("https://127.0.0.1")
                                                            : QStringLiteral("http://localhost");
    return QStringLiteral("%1:%2%3").arg(scheme).arg(origin.port()).arg(path);
}

} // namespace testsupport
