// SPDX-License-Identifier: GPL-3.0-or-later
// The strict record decoder over the account records (the sign-in answer and its parts)
// against any bytes. Every record type reads the body; for each (see RecordWriter.h): a body
// that is not JSON gives nothing, the document written again by Qt reads the same, and a
// record read, written back field by field, reads back equal. Besides: the sign-in answer
// holds exactly the user record and the token the body gives.

#include "FuzzCheck.h"
#include "RecordWriter.h"
#include "account/AccountRecords.h"

using fuzzcheck::require;

namespace account {

QJsonValue toJson(const Language& r) {
    return fuzzwrite::Writer{}
        .required("id", r.id)
        .required("language", r.language)
        .required("code", r.code)
        .object;
}

QJsonValue toJson(const UserProfile& r) {
    return fuzzwrite::Writer{}
        .required("id", r.id)
        .optional("date_of_birth", r.dateOfBirth)
        .optional("avatar", r.avatar)
        .optional("gender", r.gender)
        .optional("name", r.name)
        .optional("instructions", r.instructions)
        .required("active", r.active)
        .optional("city", r.city)
        .optional("time_preference", r.timePreference)
        .object;
}

QJsonValue toJson(const UserProfiles& r) {
    return fuzzwrite::Writer{}
        .required("id", r.id)
        .required("date_of_birth", r.dateOfBirth)
        .optional("avatar", r.avatar)
        .optional("gender", r.gender)
        .optional("name", r.name)
        .optional("instructions", r.instructions)
        .required("active", r.active)
        .object;
}

QJsonValue toJson(const UserAnswer& r) {
    return fuzzwrite::Writer{}.required("answer_text", r.answerText).object;
}

QJsonValue toJson(const UserQuestion& r) {
    return fuzzwrite::Writer{}
        .required("question_text", r.questionText)
        .optional("answers", r.answers)
        .object;
}

QJsonValue toJson(const UserSettings& r) {
    return fuzzwrite::Writer{}.optional("questions", r.questions).object;
}

QJsonValue toJson(const User& r) {
    return fuzzwrite::Writer{}
        .required("id", r.id)
        .optional("username", r.username)
        .optional("email", r.email)
        .optional("language", r.language)
        .optional("apple_id", r.appleID)
        .optional("device_id", r.deviceID)
        .required("date", r.date)
        .optional("has_pin", r.hasPin)
        .optional("parent_mode", r.parentMode)
        .optional("profiles", r.profiles)
        .optional("profile", r.profile)
        .optional("user_settings", r.userSettings)
        .object;
}

QJsonValue toJson(const GetUser& r) {
    return fuzzwrite::Writer{}
        .required("success", r.success)
        .required("user", r.user)
        .required("token", r.token)
        .object;
}

} // namespace account

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<account::GetUser> answer = fuzzwrite::checkRecord<account::GetUser>(body);
    fuzzwrite::checkRecord<account::User>(body);
    fuzzwrite::checkRecord<account::UserProfile>(body);
    fuzzwrite::checkRecord<account::UserProfiles>(body);
    fuzzwrite::checkRecord<account::UserSettings>(body);
    fuzzwrite::checkRecord<account::UserQuestion>(body);
    fuzzwrite::checkRecord<account::Language>(body);
    if (answer) {
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        require(account::User::fromJson(object.value("user")) == answer->user,
                "the answer's user is the user member");
        require(object.value("token").toString() == answer->token,
                "the answer's token is the token member");
    }
    return 0;
}
