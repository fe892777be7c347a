// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DiagnosticsCapture.h"
#include "ScriptedHttpServer.h"
#include "ScriptedLink.h"
#include "account/AuthToken.h"
#include "account/CurrentUser.h"
#include "account/LoginCheckManager.h"
#include "app/SignIn.h"
#include "config/DeviceLanguage.h"
#include "config/LocalizationManager.h"
#include "phonelink/WatchConnectionManager.h"
#include "platform/Endpoints.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <optional>

// The answer bodies of the chat API's user endpoints.
namespace answers {

inline QJsonObject user(const std::optional<QString>& languageCode) {
    QJsonObject user{{"id", 7}, {"date", "2024-05-01"}, {"username", "watch user"}};
    if (languageCode)
        user.insert("language",
                    QJsonObject{{"id", 3}, {"language", "Name"}, {"code", *languageCode}});
    return user;
}

inline QByteArray getUser(const QString& token, const std::optional<QString>& languageCode,
                          bool success = true) {
    const QJsonObject body{{"success", success}, {"token", token}, {"user", user(languageCode)}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

inline testsupport::ScriptedReply reply(int status, const QByteArray& body) {
    testsupport::ScriptedReply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body;
    return r;
}

} // namespace answers

// The three requests of a sign-in as "METHOD path body", with the form encoding of the client.
namespace requests {

inline QByteArray encoded(const QString& value) {
    return QUrl::toPercentEncoding(value, "/?");
}

inline QByteArray tokenLogin(const QString& token) {
    return "POST /api/users/login apple_id=&device_id=&email=&password=&token=" + encoded(token);
}
inline QByteArray deviceLogin(const QString& deviceId) {
    return "POST /api/users/login apple_id=&device_id=" + encoded(deviceId) +
           "&email=&password=&token=";
}
inline QByteArray registration(const QString& deviceId, const QString& language) {
    return "POST /api/users/register apple_id=&device_id=" + encoded(deviceId) +
           "&email=&language=" + encoded(language) + "&password=";
}

} // namespace requests

// Everything a sign-in touches, isolated: preferences file, scripted chat API, a phone link
// driven by hand, the login and localization managers, the device's languages and the token.
class SignInFixture {
public:
    SignInFixture()
        : address_(server_.listen() ? server_.baseUrl() + "/api" : QString(), server_.baseUrl()) {
        account::setCurrentUser(std::nullopt);
    }

    // Puts the auth token store in a known state (it lives for the whole process).
    bool storeToken(const std::optional<QString>& token) {
        account::storeAuthToken(token);
        return QTest::qWaitFor([] { return account::AuthTokenStore::shared().isLoaded(); });
    }
    bool giveDeviceId(const QString& deviceId) {
        link_.delegate()->didReceiveUserInfo(QJsonObject{{"deviceID", deviceId}});
        return QTest::qWaitFor([&] { return watch_.deviceId() == deviceId; });
    }
    void run() {
        app::runSignIn({watch_, login_, *localization_},
                       {[this] { ++phoneNeeded_; }, [this] { ++serviceFailed_; }});
    }
    void renew() { app::renewSignIn({watch_, login_, *localization_}); }
    // Waits until `count` answers were handled and everything they queued has run.
    bool settle(int count) {
        const bool answered = QTest::qWaitFor([&] { return answerLines().size() >= count; });
        bool flushed = false;
        platform::mainQueue().post(
            nullptr, [&] { platform::mainQueue().post(nullptr, [&] { flushed = true; }); });
        return answered && QTest::qWaitFor([&] { return flushed; });
    }
    QStringList answerLines() const {
        QStringList lines;
        for (const QString& line : capture_.lines())
            if (line.startsWith("Ham Response: ") || line == unreadableAnswer())
                lines << line;
        return lines;
    }
    // Every request the server got, as "METHOD path body".
    QByteArrayList sent() const {
        QByteArrayList lines;
        for (const auto& request : server_.requests())
            lines << request.method + ' ' + request.path + ' ' + request.body;
        return lines;
    }
    static QString unreadableAnswer() {
        return QString::fromUtf8("Response verisi alınamadı veya decode edilemedi.");
    }
    // The languages asked for since the sign-in started (the construction's load left out).
    QStringList languagesLoaded() const { return loaded_.mid(1); }

    testsupport::ScriptedHttpServer& server() { return server_; }
    testsupport::DiagnosticsCapture& capture() { return capture_; }
    account::LoginCheckManager& login() { return login_; }
    void destroyLocalization() { localization_.reset(); }
    int phoneNeeded() const { return phoneNeeded_; }
    int serviceFailed() const { return serviceFailed_; }

private:
    // Set up before the managers, which read them when they are made.
    struct Environment {
        explicit Environment(const QString& preferencesFile) {
            platform::Preferences::setSharedFile(preferencesFile);
            config::setPreferredLanguagesSource([] { return QStringList{"pt-BR", "de-DE"}; });
        }
        ~Environment() { config::setPreferredLanguagesSource({}); }
    };

    QTemporaryDir dir_;
    Environment environment_{dir_.filePath("preferences.ini")};
    testsupport::ScriptedHttpServer server_;
    platform::ServiceAddressOverride address_;
    testsupport::DiagnosticsCapture capture_;
    testsupport::ScriptedLink link_;
    phonelink::WatchConnectionManager watch_{&link_};
    account::LoginCheckManager login_;
    QStringList loaded_;
    std::unique_ptr<config::LocalizationManager> localization_ =
        std::make_unique<config::LocalizationManager>(
            [this](const QString& code, QObject*, config::LocalizationCompletion done) {
                loaded_ << code;
                done(false, std::nullopt);
            });
    int phoneNeeded_ = 0;
    int serviceFailed_ = 0;
};
