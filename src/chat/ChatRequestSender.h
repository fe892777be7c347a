// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/ChatRequest.h"
#include "platform/StreamingTransport.h"

#include <QObject>

#include <functional>

namespace chat {

// Sends the chat requests of one chat session and keeps its data task: the answer's bytes
// and the end of each request go to the session's delegate. Its timers and requests belong
// to it and end with it. Main thread only.
class ChatRequestSender : public QObject {
public:
    // `checkStillFetching` runs on the main queue 1.0 s after each request starts, unless
    // this sender is gone by then.
    ChatRequestSender(platform::StreamDelegate& delegate, std::function<void()> checkStillFetching,
                      QObject* parent = nullptr);

    void send(const Prompt& prompt, const QList<ChatAttachment>& files = {});

    // Whether the latest request is still running.
    bool isTaskRunning() const { return transport_.isRunning(); }
    // Stops the running request; the delegate sees it end as cancelled.
    void cancel() { transport_.cancel(); }

private:
    platform::StreamingTransport transport_;
    std::function<void()> checkStillFetching_;
};

} // namespace chat
