// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QHostAddress>
#include <QLockFile>
#include <QTcpServer>
#include <QTcpSocket>

namespace testsupport {

// A port on 127.0.0.1 that nothing listens on right now, for a program the test starts.
inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Whether something accepts connections on 127.0.0.1:`port`.
inline bool answersOnLoopback(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// A turn at a fixed port (the service address the programs are built with), taken in turns
// by the tests of every build tree on this machine: a test that runs the real programs
// against that port uses no service that another test stops under it. Held until the object
// goes; the turn of a test that died is free again.
class PortTurn {
public:
    explicit PortTurn(quint16 port)
        : lock_(QDir::tempPath() + QStringLiteral("/parlova-watch-port-%1.lock").arg(port)) {
        lock_.setStaleLockTime(0); // however long a test holds it
    }
    // Waits until the turn is this test's; false when it has not come within `timeoutMs`.
    bool take(int timeoutMs) { return lock_.tryLock(timeoutMs); }

private:
    QLockFile lock_;
};

} // namespace testsupport
