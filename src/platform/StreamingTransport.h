// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/TransportError.h"

#include <QByteArray>
#include <QNetworkRequest>

#include <optional>

class QNetworkReply;
class QObject;

namespace platform {

// Receives what one streaming request delivers: its HTTP status once it is known (before the
// first piece of the body), every piece of the response body in order, then the end of the
// request exactly once. Calls arrive on the main thread, where the shared
// network manager lives, straight from its reply's signals (not through the main queue).
class StreamDelegate {
public:
    virtual ~StreamDelegate() = default;
    // Not told when the request ends before a response arrives.
    virtual void receiveResponseStatus(int status) { Q_UNUSED(status); }
    virtual void receiveStreamData(const QByteArray& bytes) = 0;
    // No error when the response ended normally, whatever its HTTP status.
    virtual void completeRequest(const std::optional<TransportError>& error) = 0;
};

// Runs streaming requests for one delegate, one at a time: starting a request cancels the
// one still running, so two answers never interleave; the cancelled one ends as cancelled.
// Its replies belong to `owner` (on the main thread), so none outlives it. Every request
// follows the one redirect rule (platform/RedirectPolicy.h), whatever policy it carries: a
// redirect out of its origin ends it with QNetworkReply::InsecureRedirectError.
class StreamingTransport {
public:
    StreamingTransport(QObject* owner, StreamDelegate& delegate);
    // Stops a running request without telling the delegate, which may be going away.
    ~StreamingTransport();
    StreamingTransport(const StreamingTransport&) = delete;
    StreamingTransport& operator=(const StreamingTransport&) = delete;

    void start(const QNetworkRequest& request, const QByteArray& body);
    // Whether the latest request is still running.
    bool isRunning() const;
    // Ends the running request; the delegate sees it end as cancelled.
    void cancel();

private:
    void finish(QNetworkReply* reply);
    void tellStatusOnce(QNetworkReply* reply);

    QObject* owner_;
    StreamDelegate& delegate_;
    // The latest request until it has finished.
    QNetworkReply* reply_ = nullptr;
    bool cancelling_ = false;
};

} // namespace platform
