// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Preferences.h"

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// Gives the shared preferences store a new, empty file in a temporary folder. A new file each
// time, because the store being replaced still writes its own file on the way out.
class IsolatedPreferences {
public:
    bool isValid() const { return dir_.isValid(); }

    // Points the shared store at a fresh file and returns its path.
    QString useFreshFile() {
        const QString file = dir_.filePath(QStringLiteral("preferences-%1.ini").arg(++files_));
        platform::Preferences::setSharedFile(file);
        return file;
    }

private:
    QTemporaryDir dir_;
    int files_ = 0;
};

} // namespace testsupport
