// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/HttpReplies.h"

#include "store/Store.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

namespace service {

// Builds the JSON replies that the routes share, and looks up the signed-in user for them.
void replyJson(httplib::Response& response, int status, const QByteArray& json) {
    response.status = status;
    response.set_content(json.constData(), size_t(json.size()), "application/json");
}

// Compact JSON keeps the reply on one line.
void replyError(httplib::Response& response, int status, const QString& message) {
    replyJson(response, status,
              QJsonDocument(QJsonObject{{"success", false}, {"error", message}})
                  .toJson(QJsonDocument::Compact));
}

// The whole header value is taken as the token, with no scheme before it. On nullopt the 401 is
// already written, so the caller just returns.
std::optional<UserRecord> signedInUser(Store& store, const httplib::Request& request,
                                       httplib::Response& response) {
    const QString token = QString::fromStdString(request.get_header_value("Authorization"));
    std::optional<UserRecord> user = token.isEmpty() ? std::nullopt : store.userByToken(token);
    if (!user)
        replyError(response, 401, "not signed in: the Authorization header holds no valid token");
    return user;
}

} // namespace service
