#include "chat/ChatRequestSender.h"

#include "platform/Scheduler.h"

namespace chat {

namespace {
constexpr double stillFetchingCheckDelaySeconds = 1.0;
}

ChatRequestSender::ChatRequestSender(platform::StreamDelegate& delegate,
                                     std::function<void()> checkStillFetching)
    : transport_(delegate), checkStillFetching_(std::move(checkStillFetching)),
      self_(std::make_shared<ChatRequestSender*>(this)) {}

void ChatRequestSender::startChat(const ChatParameters& parameters,
                                  const QList<ChatAttachment>& files) {
    send(ChatRequestKind::StartChat, parameters, files);
}

void ChatRequestSender::continueChat(const ChatParameters& parameters,
                                     const QList<ChatAttachment>& files) {
    send(ChatRequestKind::ContinueChat, parameters, files);
}

void ChatRequestSender::send(ChatRequestKind kind, const ChatParameters& parameters,
                             const QList<ChatAttachment>& files) {
    const std::optional<ChatRequest> request = buildChatRequest(kind, parameters, files);
    if (!request)
        return;
    platform::mainQueue().postAfter(stillFetchingCheckDelaySeconds,
                                    [weak = std::weak_ptr<ChatRequestSender*>(self_)] {
                                        if (const auto self = weak.lock())
                                            (*self)->checkStillFetching_();
                                    });
    transport_.start(request->request, request->body);
}

} // namespace chat
