// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/Routes.h"

#include "ServiceContext.h"
#include "routes/HttpReplies.h"
#include "store/Documents.h"

#include <httplib.h>

namespace service {

// Serves the settings and the texts of one language as JSON, straight from the context's
// documents. The handlers keep a reference to the context, so it must outlive them.
void addConfigRoutes(httplib::Server& server, ServiceContext& context) {
    server.Get("/api/v1/parlova/settings",
               [&context](const httplib::Request&, httplib::Response& response) {
                   replyJson(response, 200, context.documents.settings());
               });
    // The group takes anything without a slash, even nothing, so an empty or unknown code also
    // reaches the handler and gets the JSON 404 below.
    server.Get(R"(/api/v1/parlova/localization/([^/]*))",
               [&context](const httplib::Request& request, httplib::Response& response) {
                   const QString code = QString::fromStdString(request.matches[1].str());
                   const std::optional<QByteArray> document = context.documents.localization(code);
                   if (!document) {
                       replyError(response, 404, "no texts for the language \"" + code + "\"");
                       return;
                   }
                   replyJson(response, 200, *document);
               });
}

} // namespace service
