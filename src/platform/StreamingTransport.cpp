// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/StreamingTransport.h"

#include "platform/HttpClient.h"
#include "platform/RedirectPolicy.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace platform {

// Sends POST requests through the shared network manager and passes the response to the delegate
// as it arrives. Data flows from readyRead to receiveStreamData(), and every ending, including
// cancel(), goes through finish(), which delivers the remaining bytes before completeRequest().
// The destructor alone bypasses that path.
StreamingTransport::StreamingTransport(QObject* owner, StreamDelegate& delegate)
    : owner_(owner), delegate_(delegate) {}

StreamingTransport::~StreamingTransport() {
    if (!reply_)
        return;
    QObject::disconnect(reply_, nullptr, owner_, nullptr);
    reply_->abort();
    reply_->deleteLater();
}

void StreamingTransport::start(const QNetworkRequest& request, const QByteArray& body) {
    cancel();
    // The caller's request may carry the token: it follows the one redirect rule, whatever
    // policy the caller set.
    QNetworkRequest sent(request);
    applyRedirectPolicy(sent);
    QNetworkReply* reply = HttpClient::shared().network().post(sent, body);
    reply->setParent(owner_);
    reply_ = reply;
    QObject::connect(reply, &QNetworkReply::readyRead, owner_, [this, reply] {
        const QByteArray bytes = reply->readAll();
        if (bytes.isEmpty())
            return;
        tellStatusOnce(reply);
        delegate_.receiveStreamData(bytes);
    });
    QObject::connect(reply, &QNetworkReply::finished, owner_, [this, reply] { finish(reply); });
}

bool StreamingTransport::isRunning() const {
    return reply_ && reply_->isRunning();
}

void StreamingTransport::cancel() {
    if (!isRunning())
        return;
    // finish() reads this flag during abort() to tell a client's cancel from Qt's transfer
    // time-out.
    cancelling_ = true;
    // Qt delivers `finished` from inside abort(), so the delegate hears of it right here.
    reply_->abort();
    cancelling_ = false;
}

void StreamingTransport::finish(QNetworkReply* reply) {
    // A refused redirect's own body is not the answer.
    const bool refusedRedirect = reportRefusedRedirect(*reply);
    if (reply->isOpen() && !refusedRedirect) {
        const QByteArray rest = reply->readAll();
        if (!rest.isEmpty()) {
            tellStatusOnce(reply);
            delegate_.receiveStreamData(rest);
        }
    }
    std::optional<TransportError> error;
    const QNetworkReply::NetworkError code = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const std::optional<int> statusCode =
        status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
    if (code != QNetworkReply::NoError && !isHttpStatusError(code, statusCode))
        error = transportErrorFor(code, reply == reply_ && cancelling_, reply->errorString());
    else if (statusCode && !refusedRedirect)
        tellStatusOnce(reply);
    if (reply == reply_)
        reply_ = nullptr;
    // Only our own connections: Qt's carry an abort, also the one at the transfer time-out, to
    // the HTTP thread, which then closes the connection to the server.
    QObject::disconnect(reply, nullptr, owner_, nullptr);
    reply->deleteLater();
    delegate_.completeRequest(error);
}

void StreamingTransport::tellStatusOnce(QNetworkReply* reply) {
    static constexpr char told[] = "parlovaStatusTold";
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || reply->property(told).toBool())
        return;
    reply->setProperty(told, true);
    delegate_.receiveResponseStatus(status.toInt());
}

} // namespace platform
