// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HttpClient.h"

#include "platform/FormEncoding.h"
#include "platform/RedirectPolicy.h"
#include "platform/Scheduler.h"
#include "platform/TransportError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace platform {

namespace {

constexpr int defaultTransferTimeoutMs = 60 * 1000;
// Set on a reply stopped because its body grew past the caller's bound.
constexpr char bodyTooLargeProperty[] = "parlovaBodyTooLarge";

HttpResult resultOf(QNetworkReply* reply) {
    HttpResult result;
    if (const QVariant bound = reply->property(bodyTooLargeProperty); bound.isValid()) {
        result.error =
            QStringLiteral("The answer is larger than %1 bytes.").arg(bound.toLongLong());
        return result;
    }
    if (reportRefusedRedirect(*reply)) {
        // No answer to judge: the redirect's own status and body are not the response.
        result.error = QStringLiteral("The server redirected the request elsewhere; it was "
                                      "not followed.");
        return result;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        result.status = status.toInt();
    if (reply->isOpen())
        result.body = reply->readAll();
    const QNetworkReply::NetworkError code = reply->error();
    if (code == QNetworkReply::NoError || isHttpStatusError(code, result.status))
        return result;
    // Nothing else aborts these replies, so a cancel can only be the transfer time-out.
    if (code == QNetworkReply::OperationCanceledError)
        result.error = QStringLiteral("The request timed out.");
    else
        result.error = reply->errorString();
    return result;
}

} // namespace

HttpClient::HttpClient() : network_(new QNetworkAccessManager) {
    network_->setTransferTimeout(defaultTransferTimeoutMs);
    // The default for any request made on this manager; each request also carries it.
    network_->setRedirectPolicy(serviceRedirectPolicy);
}

QByteArray authorizationOf(const std::optional<QString>& token) {
    const QByteArray value = token.value_or(QString()).toUtf8();
    return value.contains('\r') || value.contains('\n') ? QByteArray() : value;
}

HttpClient& HttpClient::shared() {
    // Created on first use, which is on the main thread; lives for the whole process.
    static HttpClient* client = new HttpClient;
    return *client;
}

QNetworkAccessManager& HttpClient::network() {
    return *network_;
}

void HttpClient::setTransferTimeout(int milliseconds) {
    network_->setTransferTimeout(milliseconds > 0 ? milliseconds : defaultTransferTimeoutMs);
}

void HttpClient::sendForm(const QString& url, const QByteArray& method, const QByteArray& body,
                          QObject* owner, Completion done) {
    std::optional<QNetworkRequest> request = requestFor(url, owner, done);
    if (!request)
        return;
    request->setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(formContentType));
    finishWith(network_->sendCustomRequest(*request, method, body), owner, std::move(done));
}

void HttpClient::post(const QString& url, const QByteArray& contentType, const QByteArray& body,
                      const QByteArray& authorization, QObject* owner, Completion done) {
    std::optional<QNetworkRequest> request = requestFor(url, owner, done);
    if (!request)
        return;
    request->setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!authorization.isEmpty())
        request->setRawHeader("Authorization", authorization);
    finishWith(network_->post(*request, body), owner, std::move(done));
}

void HttpClient::get(const QString& url, QObject* owner, Completion done) {
    std::optional<QNetworkRequest> request = requestFor(url, owner, done);
    if (!request)
        return;
    finishWith(network_->get(*request), owner, std::move(done));
}

void HttpClient::get(const QString& url, qint64 maxBodyBytes, QObject* owner, Completion done) {
    std::optional<QNetworkRequest> request = requestFor(url, owner, done);
    if (!request)
        return;
    QNetworkReply* reply = network_->get(*request);
    // Qt keeps the whole body in memory, so the transfer stops as soon as it is known to be
    // too large; abort() then finishes the reply.
    QObject::connect(reply, &QNetworkReply::downloadProgress, owner,
                     [reply, maxBodyBytes](qint64 received, qint64 total) {
                         if (received <= maxBodyBytes && total <= maxBodyBytes)
                             return;
                         reply->setProperty(bodyTooLargeProperty, maxBodyBytes);
                         reply->abort();
                     });
    finishWith(reply, owner, std::move(done));
}

std::optional<QNetworkRequest> HttpClient::requestFor(const QString& url, QObject* owner,
                                                      Completion& done) {
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid() || target.isRelative()) {
        fail(QStringLiteral("Invalid URL: %1").arg(url), owner, std::move(done));
        return std::nullopt;
    }
    QNetworkRequest request(target);
    applyRedirectPolicy(request);
    return request;
}

void HttpClient::fail(const QString& message, QObject* owner, Completion done) {
    HttpResult result;
    result.error = message;
    mainQueue().post(owner, [done = std::move(done), result] { done(result); });
}

void HttpClient::finishWith(QNetworkReply* reply, QObject* owner, Completion done) {
    // The owner's children go with it, so a request outliving its owner is aborted unheard.
    reply->setParent(owner);
    // `finished` fires once per reply; our connections to it are cut and it is released right
    // after. Qt's own connections stay: through one of them an abort, also the one at the
    // transfer time-out, has the HTTP thread close the connection to the server.
    QObject::connect(reply, &QNetworkReply::finished, owner,
                     [reply, owner, done = std::move(done)] {
                         const HttpResult result = resultOf(reply);
                         QObject::disconnect(reply, nullptr, owner, nullptr);
                         reply->deleteLater();
                         mainQueue().post(owner, [done, result] { done(result); });
                     });
}

} // namespace platform
