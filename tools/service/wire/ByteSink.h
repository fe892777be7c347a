// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>

namespace service {

// Where the bytes of one streamed answer go.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Sends the bytes now; false once the client has gone (nothing more will arrive).
    virtual bool write(QByteArrayView bytes) = 0;
    // Waits before the next write; false when the answer should stop (service stopping).
    virtual bool wait(double seconds) = 0;
};

} // namespace service
