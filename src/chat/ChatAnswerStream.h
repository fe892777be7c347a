// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/ChatRequest.h"
#include "chat/StreamDecoder.h"
#include "platform/StreamingTransport.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace chat {

// The life of one chat request at a time: its transport, the decoder fed a slice per pass of
// the main queue, the end held behind the bytes still to cut, the request's serial and the
// still-fetching check. What the answer brings goes to the sink on the main queue, and only
// while its request is the current one. Its timers and requests end with it. Main thread only.
class AnswerStream : public QObject, public platform::StreamDelegate {
public:
    // How a request's transport ended.
    struct End {
        std::optional<platform::TransportError> error;
        // The service answered with an error status; its body went to the log.
        bool refused = false;
        // No later request started, and it was not cancelled or cleared since.
        bool current = false;
    };

    class Sink {
    public:
        virtual ~Sink() = default;
        // Called as the transport delivers, before the bytes are cut.
        virtual void answerBytesArrived() = 0;
        // The rest come on the main queue, for the current request only.
        virtual void answerStatus(int status) = 0;
        virtual void answerLine(const QString& line) = 0;
        // A body that is no event stream.
        virtual void answerText(const QString& text) = 0;
        // An unfinished line outgrew the decoder's limit.
        virtual void answerLineTooLong() = 0;
        // The request still runs 1.0 s after it started.
        virtual void answerStillFetching() = 0;
        // Every request's end, once, on the main queue after everything it delivered; also
        // for a request that is no longer the current one.
        virtual void answerEnded(const End& end) = 0;
    };

    explicit AnswerStream(Sink& sink, QObject* parent = nullptr);

    // Puts `request` in place of the running one, whose end comes as not current.
    void start(const ChatRequest& request);
    // Stops the request; nothing it delivered and did not apply yet applies, and its end comes
    // as the current request's, cancelled.
    void cancel();
    // Forgets the request and every byte of it not cut yet; its end comes as not current.
    void clear();
    // Stops the transport only: what the request delivered still applies.
    void stopTransport() { transport_.cancel(); }

    bool isRunning() const { return transport_.isRunning(); }
    // The unfinished last line of the answer.
    QByteArray buffered() const { return decoder_.buffered(); }
    // Counts the requests, cancels and clears.
    quint64 serial() const { return serial_; }
    void checkStillFetching();

    // The transport's report of the running request.
    void receiveResponseStatus(int status) override;
    void receiveStreamData(const QByteArray& bytes) override;
    void completeRequest(const std::optional<platform::TransportError>& error) override;

private:
    class LineSink;
    struct HeldEnd {
        std::optional<platform::TransportError> error;
        quint64 serial = 0;
    };
    void onMainQueue(std::function<void()> task);
    void feedDecoder();
    void dropUnread();
    void endTransport(const HeldEnd& end);

    Sink& sink_;
    platform::StreamingTransport transport_;
    StreamDecoder decoder_;
    quint64 serial_ = 0;
    // Delivered bytes not cut yet, each with the serial of the request that delivered them.
    QList<std::pair<QByteArray, quint64>> unread_;
    qsizetype unreadFrom_ = 0;
    // A pass that cuts more of `unread_` is queued.
    bool feeding_ = false;
    std::optional<HeldEnd> heldEnd_;
    // An error status of the running request, and the start of its body, which is no answer.
    std::optional<int> refusedStatus_;
    QByteArray refusalBody_;
};

} // namespace chat
