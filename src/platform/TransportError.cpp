// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TransportError.h"

namespace platform {

QString urlLoadingErrorDomain() {
    return QStringLiteral("URLLoading");
}

QString qtNetworkErrorDomain() {
    return QStringLiteral("QtNetwork");
}

bool isHttpStatusError(QNetworkReply::NetworkError code, const std::optional<int>& status) {
    // Qt turns 4xx/5xx statuses into errors of its own (400 a protocol error, 404 a content
    // error, 500 a server error); failures of the connection itself are all below 100.
    return status && *status >= 400 && code >= QNetworkReply::ProxyConnectionRefusedError;
}

TransportError transportErrorFor(QNetworkReply::NetworkError code, bool cancelledByClient,
                                 const QString& description) {
    switch (code) {
    case QNetworkReply::OperationCanceledError:
        return {urlLoadingErrorDomain(), cancelledByClient ? cancelledErrorCode : timedOutErrorCode,
                description};
    case QNetworkReply::TimeoutError:
        return {urlLoadingErrorDomain(), timedOutErrorCode, description};
    // Lost network, no network session, or a socket error such as an unreachable network.
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return {urlLoadingErrorDomain(), notConnectedErrorCode, description};
    default:
        return {qtNetworkErrorDomain(), static_cast<int>(code), description};
    }
}

} // namespace platform
