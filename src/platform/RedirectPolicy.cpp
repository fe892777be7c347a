// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RedirectPolicy.h"

#include "platform/Diagnostics.h"

#include <QNetworkReply>
#include <QUrl>

namespace platform {

// Gives service requests one shared redirect rule and turns a refused redirect into a diagnostic:
// the first function acts before sending, the second inspects the reply afterwards.
void applyRedirectPolicy(QNetworkRequest& request) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, int(serviceRedirectPolicy));
}

bool reportRefusedRedirect(const QNetworkReply& reply) {
    // Other errors, and success, return false without logging, so the caller can ask about a reply
    // whatever its outcome.
    if (reply.error() != QNetworkReply::InsecureRedirectError)
        return false;
    // The origin alone: a query or path could carry something private.
    const QString origin = reply.url()
                               .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath |
                                         QUrl::RemoveQuery | QUrl::RemoveFragment)
                               .toString();
    diagnostic(QStringLiteral("A redirect away from %1 was refused (only the same scheme, host "
                              "and port are followed); the request failed.")
                   .arg(origin));
    return true;
}

} // namespace platform
