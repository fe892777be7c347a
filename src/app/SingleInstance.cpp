// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SingleInstance.h"

#include "phonelink/PhoneLinkAddress.h"
#include "platform/Diagnostics.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace app {

namespace phoneaddress = phonelink::phoneaddress;

namespace {

const QString listenKey = QStringLiteral("listen");
const QByteArray acceptedLine = QByteArrayLiteral("{\"accepted\":true}\n");
constexpr int lockWaitMs = 5000;
constexpr int connectWaitMs = 2000;

bool samePeer(const QLocalSocket& socket) {
    const std::optional<uint> uid = phoneaddress::peerUid(socket.socketDescriptor());
    return uid && *uid == phoneaddress::ownUid();
}

} // namespace

QByteArray HandOver::encode() const {
    return QJsonDocument(QJsonObject{{listenKey, listen}}).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<HandOver> HandOver::decode(const QByteArray& line) {
    if (!line.endsWith('\n'))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (object.size() != 1 || !object.value(listenKey).isBool())
        return std::nullopt;
    return HandOver{object.value(listenKey).toBool()};
}

QString defaultInstancePath() {
    return QFileInfo(phoneaddress::defaultSocketPath()).absolutePath() +
           QStringLiteral("/instance");
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), server_(new QLocalServer(this)) {
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Start SingleInstance::start(const HandOver& handOver, bool mayHandOver) {
    if (!phoneaddress::fitsSocketAddress(socketPath_))
        return fail(QStringLiteral("the path %1 is too long for a socket").arg(socketPath_));
    if (const std::optional<QString> problem = phoneaddress::preparePrivateDirectory(socketPath_))
        return fail(*problem);
    QLockFile lock(socketPath_ + QStringLiteral(".lock"));
    // Only a lock whose process is gone is stale: a start may wait on a slow one.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(lockWaitMs))
        return fail(QStringLiteral("another start holds %1").arg(lock.fileName()));

    QLocalSocket running;
    running.connectToServer(socketPath_);
    if (running.waitForConnected(connectWaitMs)) {
        if (!samePeer(running))
            return fail(QStringLiteral("%1 is served by another user").arg(socketPath_));
        return mayHandOver ? handTo(running, handOver) : Start::Alongside;
    }
    return listen();
}

SingleInstance::Start SingleInstance::handTo(QLocalSocket& running, const HandOver& handOver) {
    running.write(handOver.encode());
    if (!running.waitForBytesWritten(answerWaitMs))
        return fail(QStringLiteral("the running watch did not take the options"));
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() <= acceptedLine.size() &&
           running.waitForReadyRead(answerWaitMs))
        answer += running.readAll();
    if (answer != acceptedLine)
        return fail(QStringLiteral("the running watch did not answer"));
    return Start::HandedOver;
}

SingleInstance::Start SingleInstance::listen() {
    // Nobody answers at the socket (we hold the lock), so a file there is left from a crash.
    QLocalServer::removeServer(socketPath_);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_))
        return fail(
            QStringLiteral("cannot listen on %1: %2").arg(socketPath_, server_->errorString()));
    return Start::First;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!samePeer(*socket)) {
            platform::diagnostic(QStringLiteral("Watch: Refused a hand-over from another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > maxLineLength)
                    socket->abort();
                return;
            }
            const std::optional<HandOver> handOver =
                HandOver::decode(socket->readLine(maxLineLength + 1));
            if (!handOver) {
                socket->abort();
                return;
            }
            socket->write(acceptedLine);
            socket->disconnectFromServer();
            emit handedOver(*handOver);
        });
    }
}

SingleInstance::Start SingleInstance::fail(const QString& error) {
    error_ = error;
    return Start::Failed;
}

} // namespace app
