// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/LocalizationManager.h"

#include "config/DeviceLanguage.h"
#include "platform/OwnedCallback.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"

namespace config {

namespace {

// Loads the texts for a language and publishes them through signals. The constructor picks the
// starting language, a stored preference before the device's, and requests it at once. Each load
// passes through the main queue to the fetcher, and its outcome returns through that queue before
// it touches the shared state, which text() reads.
QString chooseDefaultLanguage() {
    const std::optional<QString> stored = platform::Preferences::shared().text(
        QLatin1StringView(platform::defaultLanguagePreference));
    return stored ? *stored : deviceLanguageCode();
}

} // namespace

LocalizationManager::LocalizationManager(QObject* parent)
    : LocalizationManager(fetchLocalization, parent) {}

LocalizationManager::LocalizationManager(Fetcher fetcher, QObject* parent)
    : QObject(parent), fetcher_(std::move(fetcher)), defaultLanguage_(chooseDefaultLanguage()) {
    loadLocalization(defaultLanguage_);
}

void LocalizationManager::loadLocalization(const QString& languageCode) {
    platform::mainQueue().post(this, [this, languageCode] {
        fetcher_(languageCode, this,
                 platform::ownedCallback<bool, std::optional<LocalizationModel>>(
                     this, [this, languageCode](bool ok, std::optional<LocalizationModel> model) {
                         // The language code travels with the request, so a success is recorded
                         // under the language that was asked for.
                         platform::mainQueue().post(
                             this, [this, ok, model = std::move(model), languageCode] {
                                 // Success without a model counts as a failure; the document and
                                 // current language then stay as they were.
                                 if (ok && model) {
                                     applySuccess(*model, languageCode);
                                     return;
                                 }
                                 state_.applyFailure(
                                     *this, &LocalizationManager::localizationLoadErrorChanged);
                                 // Emitted on each failure, while the error flag's signal fires
                                 // only for the first.
                                 emit localizationLoadFailed();
                             });
                     }));
    });
}

QString LocalizationManager::text(const QString& key, const QString& fallback) const {
    return localizedText(state_.document, key, fallback);
}

void LocalizationManager::applySuccess(LocalizationModel model, const QString& languageCode) {
    state_.applySuccess(*this, std::move(model), &LocalizationManager::localizationModelChanged,
                        &LocalizationManager::localizationLoadedChanged);
    // Runs after the document and loaded signals, so their directly connected slots still see the
    // previous code.
    if (currentLanguageCode_ != languageCode) {
        currentLanguageCode_ = languageCode;
        emit currentLanguageCodeChanged();
    }
}

} // namespace config
