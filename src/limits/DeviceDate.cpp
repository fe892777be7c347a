// SPDX-License-Identifier: GPL-3.0-or-later
#include "limits/DeviceDate.h"

namespace limits {

namespace {

// Answers what today is, from an installed source if there is one and from the system otherwise.
// The source is one process-wide static, so replacing it affects every later caller.
DeviceDateSource& installedSource() {
    static DeviceDateSource source;
    return source;
}

} // namespace

DeviceDate currentDeviceDate() {
    const DeviceDateSource& source = installedSource();
    if (source)
        return source();
    return DeviceDate{QDate::currentDate(), QCalendar(), QLocale::system()};
}

void setDeviceDateSource(DeviceDateSource source) {
    installedSource() = std::move(source);
}

} // namespace limits
