// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QNetworkReply>
#include <QString>

#include <optional>

namespace platform {

// How a request ended badly, as a domain and a code in the style of URL loading, so that the
// chat session can tell a cancelled, offline or timed-out request from any other failure.
struct TransportError {
    QString domain;
    int code = 0;
    QString description;

    bool operator==(const TransportError&) const = default;
};

inline constexpr int cancelledErrorCode = -999;
inline constexpr int timedOutErrorCode = -1001;
inline constexpr int notConnectedErrorCode = -1009;

// The domain of the three codes above.
QString urlLoadingErrorDomain();
// The domain of every other failure; its code is Qt's QNetworkReply::NetworkError value.
QString qtNetworkErrorDomain();

// Whether Qt's `code` only restates an HTTP error status: a response did arrive, and judging
// its status is the caller's business, not a transport failure.
bool isHttpStatusError(QNetworkReply::NetworkError code, const std::optional<int>& status);

// The error for a reply that ended with `code`. Qt reports its own transfer time-out and an
// abort with the same code, so `cancelledByClient` says which one it was.
TransportError transportErrorFor(QNetworkReply::NetworkError code, bool cancelledByClient,
                                 const QString& description);

} // namespace platform
