// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <httplib.h>

#include <chrono>

namespace service {

// One request's view of a connection for httplib: the bytes the head gate read come first,
// then the socket, which must deliver the rest of the request by `readDeadline`. Bytes read
// past the request stay for the next one.
class ConnectionStream final : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    ConnectionStream(int socket, QByteArray received, Clock::time_point readDeadline,
                     std::chrono::seconds writeTimeout);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return socket_; }

    // What was read but not used by the request.
    QByteArray unread() const { return buffer_.mid(position_); }

private:
    bool waitFor(short events, int milliseconds) const;

    int socket_;
    QByteArray buffer_;
    qsizetype position_ = 0;
    Clock::time_point readDeadline_;
    std::chrono::seconds writeTimeout_;
};

} // namespace service
