// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace service {

// One language the service knows: the record that goes into a user's "language".
struct LanguageRecord {
    qint64 id = 0;
    QString name;
    QString code;
};

// The documents the service hands out, read once from the data files compiled into the
// program. Immutable after construction, so every request thread may read them.
class Documents {
public:
    // Reads the compiled-in data; `quotas` and `maxToken` replace values of the settings, and
    // the settings say whether the service transcribes recordings and whether it does so on
    // this machine (its own engine), so that recordings stay on it, and in which languages
    // its own voice reads answers aloud.
    Documents(const QMap<QString, qint64>& quotas, std::optional<qint64> maxToken,
              bool transcription = false, bool transcriptionOnDevice = false,
              const QStringList& voiceLanguages = {});

    // The settings document, serialised.
    const QByteArray& settings() const { return settings_; }
    // The localization document of `code`, or nothing for a language without texts.
    std::optional<QByteArray> localization(const QString& code) const;
    // The language record of `code`, or nothing when the service has no texts for it.
    std::optional<LanguageRecord> language(const QString& code) const;
    LanguageRecord fallbackLanguage() const;
    // The questions every user's settings carry.
    const QJsonObject& userSettings() const { return userSettings_; }
    // The answer length budget of new chats.
    qint64 maxToken() const { return maxToken_; }

private:
    QByteArray settings_;
    QMap<QString, QByteArray> localizations_;
    QMap<QString, LanguageRecord> languages_;
    QJsonObject userSettings_;
    qint64 maxToken_ = 250;
};

} // namespace service
