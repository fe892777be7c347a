// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionStream.h"

#include <arpa/inet.h>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace service {

namespace {

// Lets httplib read and write one connection through a small buffer with time limits. read()
// serves the bytes already at hand and refills from the socket when they run out, with waits
// bounded by a deadline shared by the whole request. write() allows a fresh timeout for each call
// instead. The address calls at the end ask the system for a socket name and have it turned into
// text and a port number here.
void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    // Another address family leaves `port` alone and gives an empty `ip`.
    ip = text;
}

} // namespace

ConnectionStream::ConnectionStream(int socket, QByteArray received, Clock::time_point readDeadline,
                                   std::chrono::seconds writeTimeout)
    : socket_(socket), buffer_(std::move(received)), readDeadline_(readDeadline),
      writeTimeout_(writeTimeout) {}

bool ConnectionStream::waitFor(short events, int milliseconds) const {
    pollfd polled{socket_, events, 0};
    int result = 0;
    do
        result = ::poll(&polled, 1, std::max(milliseconds, 0));
    while (result < 0 && errno == EINTR);
    // Errors and hang-ups count as ready too, so the recv() or send() that follows reports them.
    return result > 0;
}

bool ConnectionStream::is_readable() const {
    // Bytes at hand can be read even after the deadline.
    if (position_ < buffer_.size())
        return true;
    // With 30 s for the request and 12 s used, this wait lasts 18 s at most, so a slow trickle of
    // bytes gains no time.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(readDeadline_ - Clock::now());
    return waitFor(POLLIN, int(left.count()));
}

bool ConnectionStream::is_writable() const {
    return waitFor(POLLOUT, int(std::chrono::milliseconds(writeTimeout_).count()));
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (position_ == buffer_.size()) {
        // httplib reads its lines a byte at a time: fill a buffer instead of a call each.
        if (!is_readable())
            return -1;
        char chunk[4096];
        const ssize_t count = ::recv(socket_, chunk, sizeof chunk, 0);
        // 0 means the peer closed, a negative count an error. The used-up buffer stays, so
        // unread() is empty.
        if (count <= 0)
            return count;
        buffer_ = QByteArray(chunk, qsizetype(count));
        position_ = 0;
    }
    // May give less than asked: with 10 bytes left and a `size` of 100 it returns 10, and the next
    // call refills.
    const qsizetype taken = std::min<qsizetype>(qsizetype(size), buffer_.size() - position_);
    std::memcpy(ptr, buffer_.constData() + position_, size_t(taken));
    position_ += taken;
    return taken;
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    if (!is_writable())
        return -1;
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which ends the
    // process by default.
    return ::send(socket_, ptr, size, MSG_NOSIGNAL);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addressOf(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addressOf(address, ip, port);
}

} // namespace service
