// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/AccountRecords.h"

#include "platform/JsonFields.h"

using namespace Qt::Literals::StringLiterals;
using platform::json::FieldReader;

namespace account {

// The form holds a field for each member that is set, in the order of the add calls. With only
// email and password set it has two fields.
platform::FormFields LoginRequest::formFields() const {
    platform::FormFields fields;
    const auto add = [&fields](const QString& key, const std::optional<QString>& value) {
        // Presence is tested, not content: a member set to an empty string still adds its field,
        // with an empty value.
        if (value)
            fields.append({key, *value});
    };
    add(u"email"_s, email);
    add(u"password"_s, password);
    add(u"apple_id"_s, appleId);
    add(u"device_id"_s, deviceId);
    add(u"token"_s, token);
    return fields;
}

// Unlike in the login form, no field is left out: the list has five entries whatever the members
// hold. It carries language, which login lacks, and no token.
platform::FormFields RegisterRequest::formFields() const {
    return {{u"email"_s, email},
            {u"password"_s, password},
            {u"apple_id"_s, appleId},
            {u"device_id"_s, deviceId},
            {u"language"_s, language}};
}

// The readers below share this pattern: the reads fill a local record without their outcome being
// checked one by one, and finish() settles at the end whether the caller gets that record or
// nothing. A half-filled record therefore has no other way out.
std::optional<Language> Language::fromJson(const QJsonValue& value) {
    Language r;
    FieldReader f(value);
    f.required("id"_L1, r.id);
    f.required("language"_L1, r.language);
    f.required("code"_L1, r.code);
    return f.finish(r);
}

std::optional<UserProfile> UserProfile::fromJson(const QJsonValue& value) {
    UserProfile r;
    FieldReader f(value);
    f.required("id"_L1, r.id);
    f.optional("date_of_birth"_L1, r.dateOfBirth);
    f.optional("avatar"_L1, r.avatar);
    f.optional("gender"_L1, r.gender);
    f.optional("name"_L1, r.name);
    f.optional("instructions"_L1, r.instructions);
    f.required("active"_L1, r.active);
    f.optional("city"_L1, r.city);
    f.optional("time_preference"_L1, r.timePreference);
    return f.finish(r);
}

// Reads a single profile, in spite of the plural. date_of_birth is required here but optional in
// UserProfile, so an object without it can be read there and is refused here.
std::optional<UserProfiles> UserProfiles::fromJson(const QJsonValue& value) {
    UserProfiles r;
    FieldReader f(value);
    f.required("id"_L1, r.id);
    f.required("date_of_birth"_L1, r.dateOfBirth);
    f.optional("avatar"_L1, r.avatar);
    f.optional("gender"_L1, r.gender);
    f.optional("name"_L1, r.name);
    f.optional("instructions"_L1, r.instructions);
    f.required("active"_L1, r.active);
    return f.finish(r);
}

std::optional<UserAnswer> UserAnswer::fromJson(const QJsonValue& value) {
    UserAnswer r;
    FieldReader f(value);
    f.required("answer_text"_L1, r.answerText);
    return f.finish(r);
}

std::optional<UserQuestion> UserQuestion::fromJson(const QJsonValue& value) {
    UserQuestion r;
    FieldReader f(value);
    f.required("question_text"_L1, r.questionText);
    f.optional("answers"_L1, r.answers);
    return f.finish(r);
}

// No key is required, so missing questions alone do not refuse the settings.
std::optional<UserSettings> UserSettings::fromJson(const QJsonValue& value) {
    UserSettings r;
    FieldReader f(value);
    f.optional("questions"_L1, r.questions);
    return f.finish(r);
}

// Only id and date are required. The keys profiles and profile differ by one letter and fill
// separate members.
std::optional<User> User::fromJson(const QJsonValue& value) {
    User r;
    FieldReader f(value);
    f.required("id"_L1, r.id);
    f.optional("username"_L1, r.username);
    f.optional("email"_L1, r.email);
    f.optional("language"_L1, r.language);
    f.optional("apple_id"_L1, r.appleID);
    f.optional("device_id"_L1, r.deviceID);
    f.required("date"_L1, r.date);
    f.optional("has_pin"_L1, r.hasPin);
    f.optional("parent_mode"_L1, r.parentMode);
    f.optional("profiles"_L1, r.profiles);
    f.optional("profile"_L1, r.profile);
    f.optional("user_settings"_L1, r.userSettings);
    return f.finish(r);
}

// An answer that lacks user or token gives nothing, even if success is there. The value of success
// is only stored, not tested, so getting a record does not by itself mean that the request
// succeeded; the caller has to look at the member.
std::optional<GetUser> GetUser::fromJson(const QJsonValue& value) {
    GetUser r;
    FieldReader f(value);
    f.required("success"_L1, r.success);
    f.required("user"_L1, r.user);
    f.required("token"_L1, r.token);
    return f.finish(r);
}

} // namespace account
