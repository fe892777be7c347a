// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/Routes.h"

#include "ServiceContext.h"
#include "routes/HttpReplies.h"
#include "store/Documents.h"
#include "store/Store.h"
#include "store/UserDocument.h"
#include "wire/FormBody.h"

#include <httplib.h>

namespace service {

namespace {

// Two form-encoded POST handlers turn a token or a device id into a signed-in user. Both start
// with formOf, which either hands over the parsed fields or has already written the 4xx reply, so
// a handler that gets nothing just returns. Signing in looks for a stored user and registering
// creates one. Both then issue a token and build their reply with signInAnswer.
const qsizetype maxFieldLength = 512;

// The form fields of the request, or nothing after answering 4xx.
std::optional<FormFields> formOf(const httplib::Request& request, httplib::Response& response) {
    const std::string type = request.get_header_value("Content-Type");
    // Matching at position 0 only compares the start, so a type with parameters such as ";
    // charset=UTF-8" passes too.
    if (type.rfind("application/x-www-form-urlencoded", 0) != 0) {
        replyError(response, 415, "expected an application/x-www-form-urlencoded body");
        return std::nullopt;
    }
    FormFields fields = parseFormBody(QByteArray::fromStdString(request.body));
    if (!fields.ok()) {
        replyError(response, 400, fields.error);
        return std::nullopt;
    }
    for (auto it = fields.values.begin(); it != fields.values.end(); ++it) {
        // The limit is inclusive: a value of size 512 passes, one of 513 is refused. One long
        // field rejects the whole form, even a field that no handler reads.
        if (it.value().size() > maxFieldLength) {
            replyError(response, 400, "field \"" + it.key() + "\" is too long");
            return std::nullopt;
        }
    }
    return fields;
}

void signIn(ServiceContext& context, const httplib::Request& request, httplib::Response& response) {
    const std::optional<FormFields> fields = formOf(request, response);
    if (!fields)
        return;
    const QString token = fields->value("token").value_or(QString());
    const QString device = fields->value("device_id").value_or(QString());
    std::optional<UserRecord> user;
    // The token goes first; the device id counts only when the token is absent or matches no user.
    // Missing fields arrive here as empty strings, and these are never looked up.
    if (!token.isEmpty())
        user = context.store.userByToken(token);
    if (!user && !device.isEmpty())
        user = context.store.userByDevice(device);
    if (!user) {
        replyError(response, 401, "unknown token or device id: register the device first");
        return;
    }
    // A token is issued on every successful sign-in, also when the client came with a token that
    // is known.
    replyJson(response, 200,
              signInAnswer(*user, context.store.issueToken(user->id), context.documents));
}

void registerDevice(ServiceContext& context, const httplib::Request& request,
                    httplib::Response& response) {
    const std::optional<FormFields> fields = formOf(request, response);
    if (!fields)
        return;
    NewUser user{fields->value("device_id").value_or(QString()),
                 fields->value("email").value_or(QString()),
                 fields->value("apple_id").value_or(QString()),
                 fields->value("language").value_or(QString())};
    // Only the device id is required; a missing email, apple_id or language is passed on as an
    // empty string.
    if (user.deviceId.isEmpty()) {
        replyError(response, 400, "field \"device_id\" is required");
        return;
    }
    // A language without texts would leave the watch without any; English serves instead.
    if (!context.documents.language(user.languageCode))
        user.languageCode = context.documents.fallbackLanguage().code;
    // The language must be settled before this call, because the user goes to the store here. An
    // empty result is answered as a device id that is taken, and no token is issued.
    const std::optional<UserRecord> created = context.store.registerUser(user);
    if (!created) {
        replyError(response, 409, "this device id is registered already: sign in instead");
        return;
    }
    replyJson(response, 200,
              signInAnswer(*created, context.store.issueToken(created->id), context.documents));
}

} // namespace

// The handlers keep a reference to the context, so it must outlive the server's use of them.
void addAccountRoutes(httplib::Server& server, ServiceContext& context) {
    server.Post("/api/users/login",
                [&context](const httplib::Request& request, httplib::Response& response) {
                    signIn(context, request, response);
                });
    server.Post("/api/users/register",
                [&context](const httplib::Request& request, httplib::Response& response) {
                    registerDevice(context, request, response);
                });
}

} // namespace service
