#include "config/LocalizationManager.h"

#include "config/DeviceLanguage.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"

#include <QPointer>

namespace config {

namespace {

QString chooseDefaultLanguage() {
    const std::optional<QString> stored =
        platform::Preferences::shared().text(QLatin1StringView(defaultLanguagePreference));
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
    QPointer<LocalizationManager> self(this);
    platform::mainQueue().post([self, fetch = fetcher_, languageCode] {
        fetch(languageCode, [self, languageCode](bool ok, std::optional<LocalizationModel> model) {
            platform::mainQueue().post([self, ok, model = std::move(model), languageCode] {
                if (!self)
                    return;
                if (ok && model)
                    self->applySuccess(*model, languageCode);
                else
                    self->applyFailure();
            });
        });
    });
}

QString LocalizationManager::text(const QString& key, const QString& fallback) const {
    return localizedText(localizationModel_, key, fallback);
}

void LocalizationManager::applySuccess(LocalizationModel model, const QString& languageCode) {
    if (localizationModel_ != model) {
        localizationModel_ = std::move(model);
        emit localizationModelChanged();
    }
    if (!localizationLoaded_) {
        localizationLoaded_ = true;
        emit localizationLoadedChanged();
    }
    if (currentLanguageCode_ != languageCode) {
        currentLanguageCode_ = languageCode;
        emit currentLanguageCodeChanged();
    }
}

void LocalizationManager::applyFailure() {
    if (!localizationLoadError_) {
        localizationLoadError_ = true;
        emit localizationLoadErrorChanged();
    }
}

} // namespace config
