// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace httplib {
struct Response;
}

namespace service {

// Answers with a JSON body.
void replyJson(httplib::Response& response, int status, const QByteArray& json);
// Answers with {"success": false, "error": message}: one line, which the watch shows as text.
void replyError(httplib::Response& response, int status, const QString& message);

} // namespace service
