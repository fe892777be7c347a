// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/UserService.h"

#include "account/AnswerLog.h"
#include "account/AuthToken.h"
#include "account/CurrentUser.h"
#include "platform/DecodedRequest.h"
#include "platform/Diagnostics.h"
#include "platform/Endpoints.h"
#include "platform/Preferences.h"

namespace account {

namespace {

// Sends the sign-in and registration forms and turns each answer into stored state plus one
// success flag. Both public methods go through send(), which passes the kind of request along to
// handleAnswer(), because both answers decode to the same GetUser type. A failed answer leaves the
// stored user, token and language untouched.
enum class Answering { Login, Registration };

// These statuses fail the request even when the body is a complete answer.
bool isRefusal(int status) {
    return status == 400 || status == 401 || status == 409 || status == 500;
}

void handleAnswer(Answering answering, const platform::DecodedResponse<GetUser>& answer,
                  const UserService::Completion& completion) {
    // Logged before any test, so refused and undecodable answers leave a line too.
    platform::diagnostic(answerLogLine(answer.body));
    // Success needs a status, one outside the refusal list, and a decoded body. A 401 with a
    // complete body fails, as does a 200 whose body did not decode; a 404 with a complete body
    // passes.
    if (!answer.status || isRefusal(*answer.status) || !answer.value) {
        completion(false);
        return;
    }
    // Must precede the language step, which dereferences currentUser() and relies on the value set
    // here.
    setCurrentUser(answer.value->user);
    storeAuthToken(answer.value->token);
    platform::Preferences& preferences = platform::Preferences::shared();
    if (answering == Answering::Login) {
        const QString key = QLatin1StringView(platform::defaultLanguagePreference);
        // A user without a language clears the preference, so the code of an earlier sign-in does
        // not linger. Registration leaves the preference alone.
        if (const std::optional<Language>& language = currentUser()->language)
            preferences.setValue(key, language->code);
        else
            preferences.remove(key);
    }
    preferences.sync();
    completion(true);
}

void send(Answering answering, const QString& url, const platform::FormFields& fields,
          QObject* owner, UserService::Completion completion) {
    platform::sendDecodedForm<GetUser>(url, "POST", fields, owner,
                                       [answering, completion = std::move(completion)](
                                           const platform::DecodedResponse<GetUser>& answer) {
                                           handleAnswer(answering, answer, completion);
                                       });
}

} // namespace

void UserService::login(const LoginRequest& request, QObject* owner, Completion completion) {
    send(Answering::Login, platform::loginUrl(), request.formFields(), owner,
         std::move(completion));
}

void UserService::registerUser(const RegisterRequest& request, QObject* owner,
                               Completion completion) {
    send(Answering::Registration, platform::registerUrl(), request.formFields(), owner,
         std::move(completion));
}

} // namespace account
