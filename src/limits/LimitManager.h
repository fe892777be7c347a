// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>

namespace config {
class LocalizationManager;
class SettingsManager;
} // namespace config

namespace limits {

// The limit state, held once for the whole process whatever the number of managers.
struct LimitState {
    qint64 gpt4PremiumDailyCount = 0;
    qint64 gpt4PremiumMonthlyCount = 0;
    qint64 gpt4PremiumTotalCount = 0;
    qint64 dallePremiumDailyCount = 0;
    qint64 dallePremiumMonthlyCount = 0;
    qint64 dallePremiumTotalCount = 0;
    qint64 analyzeCount = 0;

    qint64 gpt4PremiumDailyQuota = 0;
    qint64 gpt4PremiumMonthlyQuota = 0;
    qint64 gpt4PremiumTotalQuota = 0;
    qint64 dallePremiumDailyQuota = 0;
    qint64 dallePremiumMonthlyQuota = 0;
    qint64 dallePremiumTotalQuota = 0;
    qint64 analyzeQuota = 0;

    bool gpt4PremiumDailyReached = false;
    bool gpt4PremiumMonthlyReached = false;
    bool gpt4PremiumTotalReached = false;
    bool dallePremiumDailyReached = false;
    bool dallePremiumMonthlyReached = false;
    bool dallePremiumTotalReached = false;
    bool analyzeReached = false;

    bool gpt4PremiumBlocked = false;
    bool dallePremiumBlocked = false;
    bool analyzeBlocked = false;
};

// The outcome of one limit check: which kinds of use are refused.
struct LimitCheck {
    bool gpt4PremiumBlocked = false;
    bool dallePremiumBlocked = false;
    bool analyzeBlocked = false;
};

// Compares the usage counts kept in the preferences store with the quotas of the remote
// settings, and counts uses. Main thread only.
class LimitManager : public QObject {
    Q_OBJECT

public:
    enum class Usage { Chat, ImageGeneration };
    Q_ENUM(Usage)

    using Completion = std::function<void(const LimitCheck& check)>;

    // Reads the counts and takes the quota snapshots before returning.
    LimitManager(config::SettingsManager& settingsManager,
                 config::LocalizationManager& localizationManager, QObject* parent = nullptr);

    // Reads the seven counts under today's keys and snapshots the seven quotas (0 when the
    // settings or the field are absent). Later settings changes need another call.
    void loadCounters();
    // Sets the reached flags now; the blocked flags and `completion` follow in a block posted
    // to the main queue, so the completion never runs inside this call. Nothing runs when
    // `owner` is gone by then.
    void checkLimits(const QObject* owner, Completion completion);
    // Counts one use of `usage` in today's, this month's and the total count, writes them to
    // the preferences store at once and makes them the counts the next check compares.
    Q_INVOKABLE void recordUse(limits::LimitManager::Usage usage);

    config::SettingsManager& settingsManager() const { return *settingsManager_; }
    config::LocalizationManager& localizationManager() const { return *localizationManager_; }

    static const LimitState& state();

private:
    config::SettingsManager* settingsManager_;
    config::LocalizationManager* localizationManager_;
};

} // namespace limits
