// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace service {

class Store;
struct UserRecord;

// Answers with a JSON body.
void replyJson(httplib::Response& response, int status, const QByteArray& json);
// Answers with {"success": false, "error": message}: one line, which the watch shows as text.
void replyError(httplib::Response& response, int status, const QString& message);
// The user whose token the request's Authorization header holds; else answers 401.
std::optional<UserRecord> signedInUser(Store& store, const httplib::Request& request,
                                       httplib::Response& response);

} // namespace service
