// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/ChatRequestSender.h"

#include "platform/Scheduler.h"

namespace chat {

namespace {
// Builds a request from a prompt and hands it to the transport, which reports to the delegate
// given at construction.
constexpr double stillFetchingCheckDelaySeconds = 1.0;
}

ChatRequestSender::ChatRequestSender(platform::StreamDelegate& delegate,
                                     std::function<void()> checkStillFetching, QObject* parent)
    : QObject(parent), transport_(this, delegate),
      checkStillFetching_(std::move(checkStillFetching)) {}

void ChatRequestSender::send(const Prompt& prompt, const QList<ChatAttachment>& files) {
    const std::optional<ChatRequest> request = buildChatRequest(prompt, files);
    // Left before the timer is posted and the transport touched, so a prompt that forms no request
    // causes no check.
    if (!request)
        return;
    platform::mainQueue().postAfter(stillFetchingCheckDelaySeconds, this,
                                    [this] { checkStillFetching_(); });
    transport_.start(request->request, request->body);
}

} // namespace chat
