// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

// Connections to 127.0.0.1:port that send a request head one byte per interval, as a client
// on a bad link or someone tying up a server would. A connection the server closes is opened
// again, so `count` stay open.
class SlowClients {
public:
    SlowClients(quint16 port, int count, std::chrono::milliseconds interval);
    ~SlowClients();
    SlowClients(const SlowClients&) = delete;
    SlowClients& operator=(const SlowClients&) = delete;

    // How many connections the server has closed so far.
    int closedByServer() const { return closed_; }

private:
    struct Connection {
        int socket = -1;
        qsizetype sent = 0;
    };
    void open(Connection& connection);
    void loop();

    const quint16 port_;
    const std::chrono::milliseconds interval_;
    std::vector<Connection> connections_;
    std::atomic<int> closed_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace testsupport
