// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "limits/DeviceDate.h"

#include <QString>

namespace limits {

// "yyyy-MM-dd" in the device's calendar and locale, e.g. 2025-03-07.
QString dayKey(const DeviceDate& today);
// Year and month of the device's calendar without leading zeros, e.g. 2025_3.
QString monthKey(const DeviceDate& today);

// The preferences keys of the seven usage counts for one day. A new day or month has new
// keys, which read as 0, so nothing is ever reset. "Limit" in the keys names a count.
struct UsageKeys {
    QString gpt4PremiumDaily;
    QString gpt4PremiumMonthly;
    QString gpt4PremiumTotal;
    QString dallePremiumDaily;
    QString dallePremiumMonthly;
    QString dallePremiumTotal;
    QString analyze;

    static UsageKeys forDate(const DeviceDate& today);
};

} // namespace limits
