// SPDX-License-Identifier: GPL-3.0-or-later
#include "limits/UsageKeys.h"

namespace limits {

// Builds the preference keys that usage counts are stored under. Daily and monthly keys start with
// the date part, so a new period gets a new key; the totals and the analysis count have no date
// and keep running.
QString dayKey(const DeviceDate& today) {
    return today.locale.toString(today.date, u"yyyy-MM-dd", today.calendar);
}

QString monthKey(const DeviceDate& today) {
    const QCalendar::YearMonthDay parts = today.calendar.partsFromDate(today.date);
    return QString::number(parts.year) + u'_' + QString::number(parts.month);
}

UsageKeys UsageKeys::forDate(const DeviceDate& today) {
    const QString day = dayKey(today);
    const QString month = monthKey(today);
    // The values are matched to the fields by position, so this order must follow the declaration
    // in UsageKeys; a swap would still compile and mix up the counts.
    return UsageKeys{
        day + QStringLiteral("_gpt4PremiumDailyLimit"),
        month + QStringLiteral("_gpt4PremiumMonthlyLimit"),
        QStringLiteral("gpt4PremiumTotalLimit"),
        day + QStringLiteral("_dallePremiumDailyLimit"),
        month + QStringLiteral("_dallePremiumMonthlyLimit"),
        QStringLiteral("dallePremiumTotalLimit"),
        QStringLiteral("analyzeLimit"),
    };
}

} // namespace limits
