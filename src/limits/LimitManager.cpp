// SPDX-License-Identifier: GPL-3.0-or-later
#include "limits/LimitManager.h"

#include "config/SettingsManager.h"
#include "limits/UsageKeys.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"

#include <limits>

namespace limits {

namespace {

// Keeps usage counts next to their quotas and works out which kinds of use are blocked.
// loadCounters() copies counts from the preferences and quotas from the settings into one
// LimitState shared by every manager; checkLimits() compares them, and recordUse() raises the
// counts. The comparison reads only that shared copy, so changed settings have no effect until
// loadCounters() runs again, and a recorded use changes no flag until the next checkLimits().
LimitState& sharedState() {
    static LimitState state;
    return state;
}

// Adds one use to the count stored under `key` and returns the new count.
qint64 increment(platform::Preferences& preferences, const QString& key) {
    const qint64 count = preferences.integer(key);
    // Stops at the largest value, since adding one to it would be signed overflow, which is
    // undefined in C++.
    const qint64 next = count < std::numeric_limits<qint64>::max() ? count + 1 : count;
    preferences.setValue(key, next);
    return next;
}

} // namespace

LimitManager::LimitManager(config::SettingsManager& settingsManager,
                           config::LocalizationManager& localizationManager, QObject* parent)
    : QObject(parent), settingsManager_(&settingsManager),
      localizationManager_(&localizationManager) {
    // Because the state is shared, creating another manager also refreshes the counts and quotas
    // that existing managers see.
    loadCounters();
}

const LimitState& LimitManager::state() {
    return sharedState();
}

void LimitManager::loadCounters() {
    const UsageKeys keys = UsageKeys::forDate(currentDeviceDate());
    const platform::Preferences& preferences = platform::Preferences::shared();
    LimitState& s = sharedState();
    s.gpt4PremiumDailyCount = preferences.integer(keys.gpt4PremiumDaily);
    s.gpt4PremiumMonthlyCount = preferences.integer(keys.gpt4PremiumMonthly);
    s.gpt4PremiumTotalCount = preferences.integer(keys.gpt4PremiumTotal);
    s.dallePremiumDailyCount = preferences.integer(keys.dallePremiumDaily);
    s.dallePremiumMonthlyCount = preferences.integer(keys.dallePremiumMonthly);
    s.dallePremiumTotalCount = preferences.integer(keys.dallePremiumTotal);
    s.analyzeCount = preferences.integer(keys.analyze);

    using config::SettingsListModel;
    const SettingsListModel* settings = settingsManager_->list();
    // Takes a pointer to member so that the null test is written once. Without settings each quota
    // is 0: chat and image use then count as reached even at 0 uses (0 >= 0), while analysis at 0
    // does not (0 > 0 is false).
    const auto quota = [settings](qint64 SettingsListModel::*field) {
        return settings ? settings->*field : 0;
    };
    s.gpt4PremiumDailyQuota = quota(&SettingsListModel::gpt4PremiumDaily);
    s.gpt4PremiumMonthlyQuota = quota(&SettingsListModel::gpt4PremiumMonthly);
    s.gpt4PremiumTotalQuota = quota(&SettingsListModel::gpt4PremiumTotal);
    s.dallePremiumDailyQuota = quota(&SettingsListModel::dallePremiumDaily);
    s.dallePremiumMonthlyQuota = quota(&SettingsListModel::dallePremiumMonthly);
    s.dallePremiumTotalQuota = quota(&SettingsListModel::dallePremiumTotal);
    s.analyzeQuota = quota(&SettingsListModel::analyze);
}

void LimitManager::checkLimits(const QObject* owner, Completion completion) {
    LimitState& s = sharedState();
    // Reached means the quota is used up: with a quota of 5, a count of 4 leaves one use and a
    // count of 5 leaves none.
    s.gpt4PremiumDailyReached = s.gpt4PremiumDailyCount >= s.gpt4PremiumDailyQuota;
    s.gpt4PremiumMonthlyReached = s.gpt4PremiumMonthlyCount >= s.gpt4PremiumMonthlyQuota;
    s.gpt4PremiumTotalReached = s.gpt4PremiumTotalCount >= s.gpt4PremiumTotalQuota;
    s.dallePremiumDailyReached = s.dallePremiumDailyCount >= s.dallePremiumDailyQuota;
    s.dallePremiumMonthlyReached = s.dallePremiumMonthlyCount >= s.dallePremiumMonthlyQuota;
    s.dallePremiumTotalReached = s.dallePremiumTotalCount >= s.dallePremiumTotalQuota;
    // Analysis is still allowed when the count equals its quota.
    s.analyzeReached = s.analyzeCount > s.analyzeQuota;

    // The flags are read when the block runs, so a later call's flags win for both.
    platform::mainQueue().post(owner, [completion = std::move(completion)] {
        // Fetches the state afresh instead of capturing values from the outer call, so the block
        // sees whatever the flags are when it runs.
        LimitState& s = sharedState();
        // One exhausted period is enough to block: a daily count of 1 out of 5 does not help once
        // the monthly quota is used up.
        s.gpt4PremiumBlocked =
            s.gpt4PremiumDailyReached || s.gpt4PremiumTotalReached || s.gpt4PremiumMonthlyReached;
        s.dallePremiumBlocked = s.dallePremiumDailyReached || s.dallePremiumMonthlyReached ||
                                s.dallePremiumTotalReached;
        s.analyzeBlocked = s.analyzeReached;
        // An empty completion is allowed; the blocked flags above are updated all the same.
        if (completion)
            completion({s.gpt4PremiumBlocked, s.dallePremiumBlocked, s.analyzeBlocked});
    });
}

void LimitManager::recordUse(Usage usage) {
    // The keys are made anew for each use, so the date decides which counts go up. A use on
    // 2025-03-08 after some on 2025-03-07 starts a new daily count at 1, while the monthly count
    // under 2025_3 goes on.
    const UsageKeys keys = UsageKeys::forDate(currentDeviceDate());
    platform::Preferences& preferences = platform::Preferences::shared();
    LimitState& s = sharedState();
    switch (usage) {
    case Usage::Chat:
        // The new count comes from the stored value and then overwrites the one in memory, so an
        // outdated count in the shared state corrects itself here.
        s.gpt4PremiumDailyCount = increment(preferences, keys.gpt4PremiumDaily);
        s.gpt4PremiumMonthlyCount = increment(preferences, keys.gpt4PremiumMonthly);
        s.gpt4PremiumTotalCount = increment(preferences, keys.gpt4PremiumTotal);
        break;
    case Usage::ImageGeneration:
        s.dallePremiumDailyCount = increment(preferences, keys.dallePremiumDaily);
        s.dallePremiumMonthlyCount = increment(preferences, keys.dallePremiumMonthly);
        s.dallePremiumTotalCount = increment(preferences, keys.dallePremiumTotal);
        break;
    }
    // One sync after the three increments covers them all.
    preferences.sync();
}

} // namespace limits
