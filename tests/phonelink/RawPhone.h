// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "phonelink/PhoneLinkFrame.h"

#include <QLocalSocket>
#include <QString>

// A bare client of the watch's socket for sending exact bytes, including broken ones.
class RawPhone {
public:
    bool connectTo(const QString& path) {
        socket_.connectToServer(path);
        return socket_.waitForConnected(5000);
    }
    void sendBytes(const QByteArray& bytes) {
        socket_.write(bytes);
        socket_.waitForBytesWritten(5000);
    }
    void send(phonelink::phoneframe::Channel channel, const QJsonObject& payload,
              std::optional<qint64> replyId = std::nullopt) {
        sendBytes(phonelink::phoneframe::encode({channel, payload, replyId}));
    }
    // Everything the watch sent until it closed the connection or `timeoutMs` passed.
    QByteArray readUntilClosed(int timeoutMs = 5000) {
        if (socket_.state() == QLocalSocket::ConnectedState)
            socket_.waitForDisconnected(timeoutMs);
        return socket_.readAll();
    }
    // The next line the watch sent, without its LF; empty when none came.
    QByteArray readLine() {
        while (!socket_.canReadLine())
            if (!socket_.waitForReadyRead(5000))
                return {};
        return socket_.readLine().chopped(1);
    }
    bool isOpen() const { return socket_.state() == QLocalSocket::ConnectedState; }
    void close() {
        socket_.disconnectFromServer();
        if (socket_.state() != QLocalSocket::UnconnectedState)
            socket_.waitForDisconnected(5000);
    }
    QLocalSocket& socket() { return socket_; }

private:
    QLocalSocket socket_;
};
