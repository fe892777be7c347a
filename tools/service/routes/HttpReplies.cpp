// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/HttpReplies.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

namespace service {

// Fills in httplib responses: an error is built as a compact JSON object and sent through the same
// function as any other JSON, which sets status, body and content type together.
void replyJson(httplib::Response& response, int status, const QByteArray& json) {
    response.status = status;
    response.set_content(json.constData(), size_t(json.size()), "application/json");
}

void replyError(httplib::Response& response, int status, const QString& message) {
    replyJson(response, status,
              QJsonDocument(QJsonObject{{"success", false}, {"error", message}})
                  .toJson(QJsonDocument::Compact));
}

} // namespace service
