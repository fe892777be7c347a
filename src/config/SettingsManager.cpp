// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/SettingsManager.h"

#include "platform/OwnedCallback.h"
#include "platform/Scheduler.h"

namespace config {

// Loads the settings document through a replaceable fetcher and publishes the outcome through
// shared state and signals. Construction queues the first load, and loadSettings queues each later
// one the same way. An answer splits into a success path, which updates the state and then tells
// the caller, and a failure path, which tells the caller and then queues the state change. Both
// readers at the end work from the last document held in state_.
SettingsManager::SettingsManager(QObject* parent) : SettingsManager(fetchSettings, parent) {}

SettingsManager::SettingsManager(Fetcher fetcher, QObject* parent)
    : QObject(parent), fetcher_(std::move(fetcher)) {
    loadSettings();
}

void SettingsManager::loadSettings() {
    loadSettings(nullptr, {});
}

void SettingsManager::loadSettings(const QObject* owner, LoadCompletion completion) {
    // The caller's completion follows its own owner, so it still hears of an answer that
    // arrives after this manager is gone.
    const LoadCompletion report = platform::ownedCallback<bool>(owner, std::move(completion));
    const auto succeed =
        platform::ownedCallback<const SettingsModel&>(this, [this](const SettingsModel& model) {
            state_.applySuccess(*this, model, &SettingsManager::settingsModelChanged,
                                &SettingsManager::settingsLoadedChanged);
        });
    const auto fail = platform::ownedCallback<>(this, [this] {
        state_.applyFailure(*this, &SettingsManager::settingsLoadErrorChanged);
        emit settingsLoadFailed();
    });
    platform::mainQueue().post(this, [this, report, succeed, fail] {
        fetcher_(this, [report, succeed, fail](bool ok, std::optional<SettingsModel> model) {
            // An answer marked ok but without a document takes the failure path too.
            if (ok && model) {
                // Posted with no owner: tying it to the manager would lose the caller's report
                // along with the manager. The state update has its own guard in `succeed`.
                platform::mainQueue().post(nullptr, [model = std::move(*model), report, succeed] {
                    succeed(model);
                    report(true);
                });
                return;
            }
            report(false);
            platform::mainQueue().post(nullptr, fail);
        });
    });
}

// Borrowed from the held document, so do not keep the pointer across a load. Null before the first
// success and when the document has no list.
const SettingsListModel* SettingsManager::list() const {
    return state_.document ? state_.document->list.get() : nullptr;
}

// Only an absent value gives the default: a "max_token" of 0 is returned as 0, not 250.
qint64 SettingsManager::tokenBudget() const {
    const SettingsListModel* settings = list();
    return settings && settings->maxToken ? *settings->maxToken : defaultTokenBudget;
}

} // namespace config
