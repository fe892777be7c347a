// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QNetworkRequest>

class QNetworkReply;

namespace platform {

// The one redirect rule for every request to the services: a redirect is followed only when
// it stays within the request's origin (the same scheme, host and port, so never from https
// to http), which keeps the Authorization header and the body from ever travelling
// elsewhere. Qt checks the Location before anything more is sent; any other redirect ends
// the request as a transport failure, QNetworkReply::InsecureRedirectError.
inline constexpr QNetworkRequest::RedirectPolicy serviceRedirectPolicy =
    QNetworkRequest::SameOriginRedirectPolicy;

// Puts the rule on `request`, replacing any redirect policy it carried.
void applyRedirectPolicy(QNetworkRequest& request);

// Whether `reply` ended because the rule refused a redirect. When it did, writes one
// diagnostic line naming the origin the request went to (never a header, query or path),
// so a caller asks once per reply.
bool reportRefusedRedirect(const QNetworkReply& reply);

} // namespace platform
