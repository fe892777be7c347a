// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadGate.h"

#include "RequestLog.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace service {

namespace {

// After a refusal the client may still be sending its request. What it sends is read and
// dropped for a while, however much it is, so that its side sees the answer and an orderly
// close, not a reset that may take the answer with it (a client writes its whole body before
// it reads). Bounded by time only, as web servers' lingering close is.
constexpr std::chrono::seconds lingerTime{2};

} // namespace

// shutdown() ends the connection itself, even if another descriptor still refers to it; close()
// alone would then leave it open.
void closeConnection(int socket) {
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

HeadGate::HeadGate(ConnectionLimits limits, Ready ready)
    : limits_(limits), ready_(std::move(ready)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Started in the body, when the eventfd, the mutex and both lists that loop() uses exist.
    thread_ = std::thread([this] { loop(); });
}

HeadGate::~HeadGate() {
    stop();
    ::close(wake_);
}

void HeadGate::add(int socket, QByteArray received) {
    {
        std::lock_guard lock(mutex_);
        if (!stopped_) {
            const Clock::time_point now = Clock::now();
            // Both times start now: `received` may already hold bytes, and their head limit then
            // counts from this moment.
            arrivals_.push_back({socket, std::move(received), now, now});
            // -1 marks the socket as taken over, so the close below, outside the lock, is only for
            // a stopped gate.
            socket = -1;
        }
    }
    if (socket >= 0) {
        closeConnection(socket);
        return;
    }
    // The eventfd stays readable until it is read, so a write made just before the loop enters
    // poll() still wakes it.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
}

// Later calls return at once, so the destructor may follow an explicit stop. Must not be called
// from the gate's own thread, and so not from ready_, because a thread cannot join itself.
void HeadGate::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    thread_.join();
    // No lock is needed: the loop has ended, and add() leaves the list alone once stopped_ is set.
    for (const Waiting& waiting : arrivals_)
        closeConnection(waiting.socket);
    arrivals_.clear();
}

// Later bytes do not move the head limit. With the defaults, a connection added at 0 s whose first
// byte comes at 4 s has until 9 s, however steadily it trickles.
HeadGate::Clock::time_point HeadGate::deadlineOf(const Waiting& waiting) const {
    if (waiting.refused)
        return waiting.since + lingerTime;
    return waiting.received.isEmpty() ? waiting.since + limits_.idle
                                      : waiting.firstByte + limits_.head;
}

void HeadGate::takeArrivals() {
    std::list<Waiting> arrived;
    {
        std::lock_guard lock(mutex_);
        // Only the splice happens under the lock, so ready_ and the sending of refusals do not
        // hold up add().
        arrived.splice(arrived.end(), arrivals_);
    }
    while (!arrived.empty()) {
        auto it = arrived.begin();
        // A kept-alive connection may bring the whole next request along.
        if (handOnIfComplete(*it)) {
            arrived.erase(it);
            continue;
        }
        waiting_.splice(waiting_.end(), arrived, it);
    }
    // The front has waited longest in the list, so with 514 entries and a limit of 512 the two at
    // the front are closed.
    while (waiting_.size() > limits_.maxWaiting) {
        closeConnection(waiting_.front().socket);
        waiting_.pop_front();
    }
}

bool HeadGate::handOnIfComplete(Waiting& waiting) {
    // The 4 counts the blank line itself: in "GET / HTTP/1.1\r\nHost: a\r\n\r\n" headEnd is 23 and
    // the head 27 bytes. Body bytes after it do not count towards the limit.
    const qsizetype headEnd = waiting.received.indexOf("\r\n\r\n");
    if (headEnd < 0 ? waiting.received.size() > maxHeadBytes : headEnd + 4 > maxHeadBytes) {
        refuse(waiting, refusalOfLargeHead(waiting.received));
        return false;
    }
    if (headEnd < 0)
        return false;
    if (const std::optional<HeadRefusal> refusal = refusalOfLargeBody(waiting.received)) {
        refuse(waiting, *refusal);
        return false;
    }
    // The socket now belongs to ready_, so the caller must drop the entry without closing it.
    ready_(waiting.socket, std::move(waiting.received));
    return true;
}

// The answer is a few hundred bytes, which an empty send buffer takes at once.
void HeadGate::refuse(Waiting& waiting, const HeadRefusal& refusal) {
    const QByteArray response = refusal.response();
    // MSG_DONTWAIT keeps one client from blocking the loop for the others; MSG_NOSIGNAL keeps a
    // client that has gone from raising SIGPIPE.
    [[maybe_unused]] const ssize_t sent = ::send(
        waiting.socket, response.constData(), size_t(response.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(waiting.socket, SHUT_WR);
    const Clock::time_point now = Clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - waiting.firstByte);
    writeLog(requestLogLine(refusal.method, refusal.path, refusal.status, ms.count()));
    waiting.refused = true;
    // Restarts the clock for the linger time; the log line above has already used firstByte.
    waiting.since = now;
    waiting.received = QByteArray();
}

bool HeadGate::readFrom(Waiting& waiting) {
    char buffer[4096];
    // One read per round gives each connection its turn. Bytes left over make the next poll()
    // report the socket again.
    const ssize_t count = ::recv(waiting.socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    if (count <= 0) {
        closeConnection(waiting.socket);
        return false;
    }
    // Dropped bytes do not extend the linger time, which runs from the refusal.
    if (waiting.refused)
        return true;
    if (waiting.received.isEmpty())
        waiting.firstByte = Clock::now();
    waiting.received.append(buffer, qsizetype(count));
    return !handOnIfComplete(waiting);
}

void HeadGate::loop() {
    std::vector<pollfd> polled;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopped_)
                break;
        }
        takeArrivals();
        const Clock::time_point now = Clock::now();
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (deadlineOf(*it) <= now) {
                closeConnection(it->socket);
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
        // Wakes at the nearest deadline, or after the idle limit when nothing waits.
        Clock::time_point next = now + limits_.idle;
        polled.assign(1, {wake_, POLLIN, 0});
        for (const Waiting& waiting : waiting_) {
            polled.push_back({waiting.socket, POLLIN, 0});
            next = std::min(next, deadlineOf(waiting));
        }
        // Rounded up: 0.4 ms left becomes 1 ms, where 0 would make the loop spin until the
        // deadline.
        const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(next - now);
        if (::poll(polled.data(), polled.size(), int(timeout.count())) < 0 && errno != EINTR)
            break;
        if (polled[0].revents) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wake_, &count, sizeof count);
        }
        // The poll list follows the waiting list, which only takeArrivals() extends.
        std::size_t index = 1;
        // index moves on even when an entry is erased. With A, B and C at 1, 2 and 3, dropping B
        // still pairs C with 3.
        for (auto it = waiting_.begin(); it != waiting_.end(); ++index) {
            if (polled[index].revents && !readFrom(*it))
                it = waiting_.erase(it);
            else
                ++it;
        }
    }
    for (const Waiting& waiting : waiting_)
        closeConnection(waiting.socket);
    waiting_.clear();
}

} // namespace service
