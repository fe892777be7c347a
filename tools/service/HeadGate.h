// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HeadRefusal.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace service {

// How long a connection may keep the service waiting for a request.
struct ConnectionLimits {
    std::chrono::milliseconds idle{5000};  // no byte of a next request yet (keep-alive)
    std::chrono::milliseconds head{5000};  // first byte to the end of the headers
    std::chrono::milliseconds body{10000}; // end of the headers to the end of the body
    // Connections waiting at once; more close the oldest. httplib's select() takes
    // descriptors below 1024 only.
    std::size_t maxWaiting = 512;
};

// Holds connections until their request head has arrived, all on one thread, so that a
// client that sends its head slowly (or nothing between requests) costs a socket but no
// request thread. A connection past its limit is closed. A head too long, or one announcing a
// body too large, is answered here at once (431, 413) and its connection closed.
class HeadGate {
public:
    // Gets each connection whose head is complete, with the bytes read so far.
    using Ready = std::function<void(int socket, QByteArray received)>;

    HeadGate(ConnectionLimits limits, Ready ready);
    ~HeadGate();
    HeadGate(const HeadGate&) = delete;
    HeadGate& operator=(const HeadGate&) = delete;

    // Takes over the socket; `received`: bytes of the next request already read. Closes it
    // at once once stopped. Safe from any thread.
    void add(int socket, QByteArray received = {});
    // Closes every waiting connection and ends the thread.
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        int socket;
        QByteArray received;
        Clock::time_point since; // when it started waiting for this request, or was refused
        Clock::time_point firstByte;
        bool refused = false; // answered; what the client still sends is read and dropped
    };

    void loop();
    void takeArrivals();
    Clock::time_point deadlineOf(const Waiting& waiting) const;
    // Reads what is there; false when the connection is done with (handed on or closed).
    bool readFrom(Waiting& waiting);
    // Hands the request on once its head is complete, or refuses it; false while the
    // connection stays here.
    bool handOnIfComplete(Waiting& waiting);
    void refuse(Waiting& waiting, const HeadRefusal& refusal);

    const ConnectionLimits limits_;
    const Ready ready_;
    int wake_ = -1; // eventfd that interrupts poll()
    std::mutex mutex_;
    std::list<Waiting> arrivals_;
    bool stopped_ = false;
    std::list<Waiting> waiting_; // loop thread only, oldest first
    std::thread thread_;
};

// Closes a connection the service gives up on.
void closeConnection(int socket);

} // namespace service
