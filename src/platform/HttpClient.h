// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

namespace platform {

// What came back from one request. No status is judged here: callers apply their rules.
struct HttpResult {
    std::optional<int> status;    // present when a response arrived
    QByteArray body;              // raw body bytes, possibly empty
    std::optional<QString> error; // invalid URL or transport failure; absent otherwise
};

// The Authorization header's value for `token`: empty without one, or for one that would
// break the header line; the service then refuses.
QByteArray authorizationOf(const std::optional<QString>& token);

// The one shared HTTP client for the form and JSON requests. Results are delivered on the
// main thread exactly once. Default TLS verification; 60 s transfer time-out; redirects
// followed only within the request's origin (platform/RedirectPolicy.h), any other one
// ending the request with an error and no status. Each request belongs to an owner on the
// main thread: when the owner is destroyed first, the request is aborted and its completion
// dropped.
class HttpClient {
public:
    using Completion = std::function<void(const HttpResult&)>;

    static HttpClient& shared();

    // Sends `body` (already form-encoded) with
    // "Content-Type: application/x-www-form-urlencoded; charset=utf-8".
    void sendForm(const QString& url, const QByteArray& method, const QByteArray& body,
                  QObject* owner, Completion done);
    // POSTs `body` as `contentType`, with `authorization` (when not empty) as the
    // Authorization header, as the chat API takes its token.
    void post(const QString& url, const QByteArray& contentType, const QByteArray& body,
              const QByteArray& authorization, QObject* owner, Completion done);
    // A plain GET without body or parameters.
    void get(const QString& url, QObject* owner, Completion done);
    // The same for a body from outside whose size is not ours to choose: past `maxBodyBytes`
    // (announced or received) the transfer stops and the request ends with an error.
    void get(const QString& url, qint64 maxBodyBytes, QObject* owner, Completion done);

    QNetworkAccessManager& network();

    // Replaces the 60 s transfer time-out (0 restores it); lets tests reach a time-out quickly.
    void setTransferTimeout(int milliseconds);

private:
    HttpClient();
    void fail(const QString& message, QObject* owner, Completion done);
    // The request for `url` under the redirect policy; an invalid address fails `done`
    // (moved from) and gives nothing.
    std::optional<QNetworkRequest> requestFor(const QString& url, QObject* owner, Completion& done);
    void finishWith(QNetworkReply* reply, QObject* owner, Completion done);
    QNetworkAccessManager* network_;
};

} // namespace platform
