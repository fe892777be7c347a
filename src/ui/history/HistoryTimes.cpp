// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/HistoryTimes.h"

namespace ui {

// Words a time by its distance from now in local calendar days, not in elapsed hours: at 00:10 a
// message from 23:50 is already yesterday's.
QString historyTime(const QDateTime& at, const QDateTime& now, const QLocale& locale,
                    const QString& yesterday) {
    const QDateTime local = at.toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QDate day = local.date();
    if (day == today)
        return local.toString(QStringLiteral("HH:mm"));
    if (day == today.addDays(-1))
        return yesterday;
    return locale.toString(day, day.year() == today.year() ? QStringLiteral("d MMM")
                                                           : QStringLiteral("d MMM yyyy"));
}

} // namespace ui
