// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/ChatAnswerStream.h"

#include "account/AnswerLog.h"
#include "account/AuthToken.h"
#include "platform/Diagnostics.h"
#include "platform/Scheduler.h"

#include <algorithm>

namespace chat {

namespace {

constexpr double stillFetchingCheckDelaySeconds = 1.0;
// The most bytes cut on one pass of the main queue.
constexpr qsizetype feedPieceLength = 256 * 1024;
// The most of a refused request's body that goes to the log.
constexpr qsizetype loggedRefusalLength = 2048;

bool isSuccessStatus(int status) {
    return status >= 200 && status < 300;
}

// The body of a refusal as one log line, without the token whether the service echoed it as
// a member or inside a text.
QString loggedRefusal(const QByteArray& body) {
    QString text = account::redactSecrets(QString::fromUtf8(body));
    if (const std::optional<QString> token = account::readAuthToken(); token && !token->isEmpty())
        text.replace(*token, QStringLiteral("<redacted>"));
    return text.simplified();
}

void logRefusal(int status, const QByteArray& body) {
    QString line = QStringLiteral("The chat request was refused with HTTP status %1").arg(status);
    if (!body.isEmpty())
        line += QStringLiteral(": ") + loggedRefusal(body);
    platform::diagnostic(line);
}

} // namespace

// Hands each data line, and a body that is no event stream, to the sink on the main queue:
// behind the steps a send posted, so the events apply after them and in stream order, and
// never while the decoder is still cutting the piece (applying a line may end the request,
// whose last bytes would reach the decoder again).
// A line of a request that was cancelled or cleared meanwhile is dropped, so that no piece of
// an old answer reaches the next chat.
class AnswerStream::LineSink final : public StreamDecoder::Sink {
public:
    LineSink(AnswerStream* stream, quint64 serial) : stream_(stream), serial_(serial) {}

    void dataLine(const QString& line) override {
        whenCurrent([line](AnswerStream::Sink& sink) { sink.answerLine(line); });
    }
    void fallbackText(const QString& text) override {
        whenCurrent([text](AnswerStream::Sink& sink) { sink.answerText(text); });
    }
    void lineTooLong() override {
        whenCurrent([](AnswerStream::Sink& sink) { sink.answerLineTooLong(); });
    }

private:
    template <class Task> void whenCurrent(Task task) {
        platform::mainQueue().post(stream_, [stream = stream_, serial = serial_, task] {
            if (stream->serial_ == serial)
                task(stream->sink_);
        });
    }

    AnswerStream* stream_;
    quint64 serial_;
};

AnswerStream::AnswerStream(Sink& sink, QObject* parent)
    : QObject(parent), sink_(sink), transport_(this, *this) {}

void AnswerStream::start(const ChatRequest& request) {
    clear();
    platform::mainQueue().postAfter(stillFetchingCheckDelaySeconds, this,
                                    [this] { checkStillFetching(); });
    transport_.start(request.request, request.body);
}

void AnswerStream::cancel() {
    ++serial_;
    transport_.cancel();
}

// An unfinished line of an earlier answer must not prefix the first line of the next one.
void AnswerStream::clear() {
    // The running request ends under its own serial, so its cancellation is not taken for the
    // end of the next one.
    transport_.cancel();
    decoder_.reset();
    dropUnread();
    ++serial_;
}

void AnswerStream::checkStillFetching() {
    if (transport_.isRunning())
        sink_.answerStillFetching();
}

void AnswerStream::onMainQueue(std::function<void()> task) {
    platform::mainQueue().post(this, std::move(task));
}

void AnswerStream::receiveResponseStatus(int status) {
    if (!isSuccessStatus(status))
        refusedStatus_ = status;
    onMainQueue([this, status, serial = serial_] {
        if (serial == serial_)
            sink_.answerStatus(status);
    });
}

void AnswerStream::receiveStreamData(const QByteArray& bytes) {
    sink_.answerBytesArrived();
    // An error status's body says why; it is never the answer.
    if (refusedStatus_) {
        refusalBody_.append(bytes.first(std::min(
            bytes.size(), std::max<qsizetype>(0, loggedRefusalLength - refusalBody_.size()))));
        return;
    }
    unread_.append({bytes, serial_});
    if (!feeding_)
        feedDecoder();
}

// A fast network delivers megabytes at once, hundreds of thousands of events. They are cut a
// piece at a time, each piece on its own pass of the main queue behind the lines of the one
// before, so the window keeps drawing and answering in between; the lines keep the serial of
// the request that delivered them.
void AnswerStream::feedDecoder() {
    qsizetype budget = feedPieceLength;
    while (budget > 0 && !unread_.isEmpty()) {
        const auto& [bytes, serial] = unread_.first();
        const qsizetype length = std::min(budget, bytes.size() - unreadFrom_);
        LineSink sink(this, serial);
        decoder_.feed(QByteArrayView(bytes).sliced(unreadFrom_, length), sink);
        budget -= length;
        unreadFrom_ += length;
        if (unreadFrom_ == bytes.size()) {
            unread_.removeFirst();
            unreadFrom_ = 0;
        }
    }
    feeding_ = !unread_.isEmpty();
    if (feeding_)
        onMainQueue([this] { feedDecoder(); });
    else if (heldEnd_)
        endTransport(*std::exchange(heldEnd_, std::nullopt));
}

// What was delivered and not cut yet belongs to an earlier request; its end, held back behind
// those bytes, is told now.
void AnswerStream::dropUnread() {
    unread_.clear();
    unreadFrom_ = 0;
    if (heldEnd_)
        endTransport(*std::exchange(heldEnd_, std::nullopt));
}

// The end waits behind the bytes still to be cut, so it follows every line they hold.
void AnswerStream::completeRequest(const std::optional<platform::TransportError>& error) {
    if (feeding_) {
        heldEnd_ = HeldEnd{error, serial_};
        return;
    }
    endTransport({error, serial_});
}

void AnswerStream::endTransport(const HeldEnd& end) {
    // The refusal belongs to this request only.
    const std::optional<int> refused = std::exchange(refusedStatus_, std::nullopt);
    const QByteArray refusalBody = std::exchange(refusalBody_, QByteArray());
    const bool refusedAnswer = refused && !end.error;
    if (refusedAnswer)
        logRefusal(*refused, refusalBody);
    onMainQueue([this, end, refusedAnswer] {
        sink_.answerEnded({end.error, refusedAnswer, end.serial == serial_});
    });
}

} // namespace chat
