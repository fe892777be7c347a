// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace ui {

// When a past chat's last message was, as the history list says it, in local time: the
// time of day for today ("14:02"), `yesterday` for yesterday, the day and the month's short
// name in `locale` for earlier days of this year ("3 Dec"), with the year for older ones.
QString historyTime(const QDateTime& at, const QDateTime& now, const QLocale& locale,
                    const QString& yesterday);

} // namespace ui
