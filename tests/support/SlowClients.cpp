// SPDX-License-Identifier: GPL-3.0-or-later
#include "SlowClients.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Never complete: the last header line goes on for ever.
const QByteArray head = "GET /api/v1/parlova/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";

} // namespace

// The connections are opened before the thread starts and belong to loop() from then on. They need
// no lock, because the destructor touches them again after join().
SlowClients::SlowClients(quint16 port, int count, std::chrono::milliseconds interval)
    : port_(port), interval_(interval), connections_(size_t(count)) {
    for (Connection& connection : connections_)
        open(connection);
    thread_ = std::thread([this] { loop(); });
}

SlowClients::~SlowClients() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The sockets are closed after the join, since loop() may still be sending on them or
    // replacing them until it returns.
    thread_.join();
    for (const Connection& connection : connections_)
        ::close(connection.socket);
}

void SlowClients::open(Connection& connection) {
    if (connection.socket >= 0)
        ::close(connection.socket);
    connection = {::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), 0};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(connection.socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

void SlowClients::loop() {
    std::unique_lock lock(mutex_);
    // A timeout gives false and one round of bytes. Setting stopping_ gives true and ends the wait
    // early, so the destructor need not sit out an interval.
    while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
        for (Connection& connection : connections_) {
            char byte = 0;
            // With MSG_DONTWAIT, 0 means the peer has closed its side, while -1 covers a
            // connection that has nothing to read yet.
            const bool closed = ::recv(connection.socket, &byte, 1, MSG_DONTWAIT) == 0;
            const char next = connection.sent < head.size() ? head[connection.sent] : 'x';
            if (closed || ::send(connection.socket, &next, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
                ++closed_;
                open(connection);
                continue;
            }
            ++connection.sent;
        }
    }
}

} // namespace testsupport
