// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCalendar>
#include <QDate>
#include <QLocale>

#include <functional>

namespace limits {

// Today as the device sees it: the local date in the device's calendar and locale.
struct DeviceDate {
    QDate date;
    QCalendar calendar;
    QLocale locale;
};

using DeviceDateSource = std::function<DeviceDate()>;

// Today's local date, the Gregorian calendar (Linux has no system calendar setting) and
// the system locale, unless another source was installed.
DeviceDate currentDeviceDate();
// Replaces where today comes from; an empty source restores the system's.
void setDeviceDateSource(DeviceDateSource source);

} // namespace limits
