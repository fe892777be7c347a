// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/UserDocument.h"

#include "store/Documents.h"
#include "store/Store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace service {

// Builds the sign-in JSON from the stored user, the compiled-in documents and a token the caller
// has already issued. The user's language code is looked up to give the full language record, and
// an unknown code gets the fallback language. Fields such as "has_pin" and "profiles" are
// constants, as UserRecord holds nothing for them.
QByteArray signInAnswer(const UserRecord& user, const QString& token, const Documents& documents) {
    const LanguageRecord language =
        documents.language(user.languageCode).value_or(documents.fallbackLanguage());
    // The name and the one profile come from the user's id: user 7 is "watch-7" with profile 7.
    QJsonObject record{
        {"id", user.id},
        {"username", QString("watch-%1").arg(user.id)},
        {"language",
         QJsonObject{{"id", language.id}, {"language", language.name}, {"code", language.code}}},
        {"device_id", user.deviceId},
        {"date", user.created},
        {"has_pin", false},
        {"parent_mode", false},
        {"profiles", QJsonArray()},
        {"profile", QJsonObject{{"id", user.id}, {"active", true}}},
        {"user_settings", documents.userSettings()},
    };
    // An empty address leaves the key out altogether instead of sending an empty string;
    // "apple_id" is treated the same way.
    if (!user.email.isEmpty())
        record.insert("email", user.email);
    if (!user.appleId.isEmpty())
        record.insert("apple_id", user.appleId);
    return QJsonDocument(QJsonObject{{"success", true}, {"user", record}, {"token", token}})
        .toJson(QJsonDocument::Compact);
}

} // namespace service
