// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FormEncoding.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace account {

// The sign-in form. Every field is optional; an absent one is left out of the body.
struct LoginRequest {
    std::optional<QString> email;
    std::optional<QString> password;
    std::optional<QString> appleId;
    std::optional<QString> deviceId;
    std::optional<QString> token;

    platform::FormFields formFields() const;
};

// The registration form; all five fields are always sent.
struct RegisterRequest {
    QString email;
    QString password;
    QString appleId;
    QString deviceId;
    QString language; // a language code such as "en"

    platform::FormFields formFields() const;
};

struct Language {
    qint64 id = 0;
    QString language; // the language's name
    QString code;     // the code of its localized texts

    bool operator==(const Language&) const = default;
    static std::optional<Language> fromJson(const QJsonValue& value);
};

// The user's own profile.
struct UserProfile {
    qint64 id = 0;
    std::optional<QString> dateOfBirth; // text here, unlike in UserProfiles
    std::optional<qint64> avatar;
    std::optional<QString> gender;
    std::optional<QString> name;
    std::optional<QString> instructions;
    bool active = false;
    std::optional<QString> city;
    std::optional<QString> timePreference;

    bool operator==(const UserProfile&) const = default;
    static std::optional<UserProfile> fromJson(const QJsonValue& value);
};

// One of the user's child profiles.
struct UserProfiles {
    qint64 id = 0;
    qint64 dateOfBirth = 0; // an integer here, unlike in UserProfile
    std::optional<qint64> avatar;
    std::optional<QString> gender;
    std::optional<QString> name;
    std::optional<QString> instructions;
    bool active = false;

    bool operator==(const UserProfiles&) const = default;
    static std::optional<UserProfiles> fromJson(const QJsonValue& value);
};

struct UserAnswer {
    QString answerText;

    bool operator==(const UserAnswer&) const = default;
    static std::optional<UserAnswer> fromJson(const QJsonValue& value);
};

struct UserQuestion {
    QString questionText;
    std::optional<QList<UserAnswer>> answers;

    bool operator==(const UserQuestion&) const = default;
    static std::optional<UserQuestion> fromJson(const QJsonValue& value);
};

struct UserSettings {
    std::optional<QList<UserQuestion>> questions;

    bool operator==(const UserSettings&) const = default;
    static std::optional<UserSettings> fromJson(const QJsonValue& value);
};

struct User {
    qint64 id = 0;
    std::optional<QString> username;
    std::optional<QString> email;
    std::optional<Language> language;
    std::optional<QString> appleID;
    std::optional<QString> deviceID;
    QString date; // kept as text, never parsed
    std::optional<bool> hasPin;
    std::optional<bool> parentMode;
    std::optional<QList<UserProfiles>> profiles;
    std::optional<UserProfile> profile;
    std::optional<UserSettings> userSettings;

    bool operator==(const User&) const = default;
    static std::optional<User> fromJson(const QJsonValue& value);
};

// The answer to sign-in and registration.
struct GetUser {
    bool success = false;
    User user;
    QString token; // the auth token to use from now on

    bool operator==(const GetUser&) const = default;
    static std::optional<GetUser> fromJson(const QJsonValue& value);
};

} // namespace account
