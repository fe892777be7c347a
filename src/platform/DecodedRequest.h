// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FormEncoding.h"
#include "platform/HttpClient.h"
#include "platform/JsonFields.h"

#include <functional>
#include <optional>

namespace platform {

// The answer to a request whose body is decoded as T. No status is judged here.
template <class T> struct DecodedResponse {
    std::optional<int> status;      // present when a response arrived
    QByteArray body;                // raw body bytes, possibly empty
    std::optional<T> value;         // the decoded record; absent on failure
    std::optional<QString> failure; // invalid URL, transport failure or undecodable body
};

template <class T> DecodedResponse<T> decodeResponse(const HttpResult& result) {
    DecodedResponse<T> response{result.status, result.body, std::nullopt, result.error};
    if (response.failure)
        return response;
    response.value = json::decodeBody<T>(result.body);
    if (!response.value)
        response.failure = QStringLiteral("The response could not be decoded.");
    return response;
}

// Sends `fields` as a form body and delivers the decoded answer on the main thread, once,
// unless `owner` is gone by then.
template <class T>
void sendDecodedForm(const QString& url, const QByteArray& method, const FormFields& fields,
                     QObject* owner, std::function<void(const DecodedResponse<T>&)> done) {
    HttpClient::shared().sendForm(
        url, method, formEncode(fields), owner,
        [done = std::move(done)](const HttpResult& result) { done(decodeResponse<T>(result)); });
}

// A plain GET whose answer is delivered decoded on the main thread, once, unless `owner` is
// gone by then.
template <class T>
void getDecoded(const QString& url, QObject* owner,
                std::function<void(const DecodedResponse<T>&)> done) {
    HttpClient::shared().get(url, owner, [done = std::move(done)](const HttpResult& result) {
        done(decodeResponse<T>(result));
    });
}

} // namespace platform
