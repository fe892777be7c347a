#include "config/SettingsManager.h"

#include "platform/Scheduler.h"

#include <QPointer>

namespace config {

SettingsManager::SettingsManager(QObject* parent) : SettingsManager(fetchSettings, parent) {}

SettingsManager::SettingsManager(Fetcher fetcher, QObject* parent)
    : QObject(parent), fetcher_(std::move(fetcher)) {
    loadSettings();
}

void SettingsManager::loadSettings(LoadCompletion completion) {
    QPointer<SettingsManager> self(this);
    platform::mainQueue().post([self, fetch = fetcher_, completion = std::move(completion)] {
        fetch([self, completion](bool ok, std::optional<SettingsModel> model) {
            if (ok && model) {
                platform::mainQueue().post([self, model = std::move(*model), completion] {
                    if (self)
                        self->applySuccess(model);
                    if (completion)
                        completion(true);
                });
                return;
            }
            platform::mainQueue().post([self] {
                if (self)
                    self->applyFailure();
            });
            if (completion)
                completion(false);
        });
    });
}

const SettingsListModel* SettingsManager::list() const {
    return settingsModel_ ? settingsModel_->list.get() : nullptr;
}

qint64 SettingsManager::tokenBudget() const {
    const SettingsListModel* settings = list();
    return settings && settings->maxToken ? *settings->maxToken : defaultTokenBudget;
}

void SettingsManager::applySuccess(SettingsModel model) {
    if (settingsModel_ != model) {
        settingsModel_ = std::move(model);
        emit settingsModelChanged();
    }
    if (!settingsLoaded_) {
        settingsLoaded_ = true;
        emit settingsLoadedChanged();
    }
}

void SettingsManager::applyFailure() {
    if (!settingsLoadError_) {
        settingsLoadError_ = true;
        emit settingsLoadErrorChanged();
    }
}

} // namespace config
