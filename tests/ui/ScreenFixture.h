// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DiagnosticsCapture.h"
#include "ScriptedHttpServer.h"
#include "VirtualClock.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "limits/LimitManager.h"
#include "platform/Endpoints.h"
#include "platform/JsonFields.h"
#include "platform/Preferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// Settings whose chat, image and analysis quotas are all `quota`, plus `extra` list fields.
inline QByteArray settingsDocument(qint64 quota, const QJsonObject& extra = {}) {
    QJsonObject list{{"gpt4_premium_daily", quota},
                     {"gpt4_premium_monthly", quota},
                     {"gpt4_premium_total", quota},
                     {"dalle_premium_daily", quota},
                     {"dalle_premium_monthly", quota},
                     {"dalle_premium_total", quota},
                     {"rate_gpt4_limit", 5},
                     {"rate_dalle_limit", 5},
                     {"rate_hour", 72},
                     {"analyze", quota}};
    // The extra fields go in last and replace a field of the same name, so a test can set one
    // quota apart from the others, for example {"analyze", 0}.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        list.insert(it.key(), it.value());
    return QJsonDocument(QJsonObject{{"status", "success"}, {"list", list}}).toJson();
}

// A texts document holding `texts` (key to text); null `texts` means a document without a
// list.
inline QByteArray localizationDocument(const std::optional<QJsonObject>& texts) {
    QJsonObject document{{"status", "success"}, {"lang", "en"}};
    if (texts) {
        // An empty object still produces a list, holding the privacy text alone. That is a
        // different case from null texts, where the document has no list.
        QJsonObject list = *texts;
        list.insert("privacy_policy_content", "Privacy");
        document.insert("list", list);
    }
    return QJsonDocument(document).toJson();
}

// The three managers a screen works with, answered from fixed documents on the virtual
// clock, with the preferences store and both services isolated for one test.
class ManagerFixture {
public:
    // Builds the surroundings before the managers: the preferences file, the listening server and
    // the addresses that point to it. The loaders given to the managers capture this fixture, so
    // it has to stay where it was constructed.
    explicit ManagerFixture(QByteArray settings = settingsDocument(10),
                            std::optional<QByteArray> localization = std::nullopt)
        : settingsBody_(std::move(settings)), localizationBody_(std::move(localization)) {
        platform::Preferences::setSharedFile(dir_.filePath("preferences.ini"));
        server_.listen();
        // Comes after listen(), because the addresses are taken from baseUrl() here and not asked
        // for again.
        addresses_ = std::make_unique<platform::ServiceAddressOverride>(server_.baseUrl() + "/api",
                                                                        server_.baseUrl());
        // Answers within the call, from the body held at that moment. A body set later with
        // setSettingsBody() is therefore seen by the next fetch and does not change settings
        // already delivered.
        settings_ = std::make_unique<config::SettingsManager>(
            [this](QObject*, config::SettingsCompletion done) {
                ++settingsFetches_;
                // A body that does not decode is reported as a failed load with an empty model.
                auto model = platform::json::decodeBody<config::SettingsModel>(settingsBody_);
                done(model.has_value(), model);
            });
        localization_ = std::make_unique<config::LocalizationManager>(
            [this](const QString& code, QObject*, config::LocalizationCompletion done) {
                // Noted before the answer is chosen, so a language whose load fails is listed too.
                requestedLanguages_ << code;
                // No body at all stands for a failed load, unlike a document that arrives without
                // texts.
                if (!localizationBody_) {
                    done(false, std::nullopt);
                    return;
                }
                auto model =
                    platform::json::decodeBody<config::LocalizationModel>(*localizationBody_);
                done(model.has_value(), model);
            });
        // Runs what the two managers have posted before the limit manager is built on them.
        clock_.drain();
        limits_ = std::make_unique<limits::LimitManager>(*settings_, *localization_);
    }

    VirtualClock& clock() { return clock_; }
    ScriptedHttpServer& server() { return server_; }
    DiagnosticsCapture& diagnostics() { return diagnostics_; }
    config::SettingsManager& settings() { return *settings_; }
    config::LocalizationManager& localization() { return *localization_; }
    limits::LimitManager& limits() { return *limits_; }
    int settingsFetches() const { return settingsFetches_; }
    const QStringList& requestedLanguages() const { return requestedLanguages_; }

    void setSettingsBody(QByteArray body) { settingsBody_ = std::move(body); }
    void setLocalizationBody(std::optional<QByteArray> body) {
        localizationBody_ = std::move(body);
    }

private:
    // Members are destroyed in reverse order, so the managers go first, while the bodies their
    // loaders read, the server, the clock and the temporary directory still exist. Keep the
    // managers last when adding a member.
    QTemporaryDir dir_;
    VirtualClock clock_;
    DiagnosticsCapture diagnostics_;
    ScriptedHttpServer server_;
    std::unique_ptr<platform::ServiceAddressOverride> addresses_;
    QByteArray settingsBody_;
    std::optional<QByteArray> localizationBody_;
    int settingsFetches_ = 0;
    QStringList requestedLanguages_;
    std::unique_ptr<config::SettingsManager> settings_;
    std::unique_ptr<config::LocalizationManager> localization_;
    std::unique_ptr<limits::LimitManager> limits_;
};

} // namespace testsupport
