// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace phone {

// The companion's own device identifier: made once as a random UUID and kept in
// <config dir>/parlova-phone/phone.ini, so every run sends the same one. The identifier
// alone signs a device in: the file is 0600 in a 0700 folder, made so before it is written.
class DeviceIdentity {
public:
    explicit DeviceIdentity(QString filePath = defaultFile());

    static QString defaultFile();

    // The kept identifier, made and stored first when there is none. Nothing when it
    // could not be stored or kept private (a new one each run would register a new device
    // each time).
    std::optional<QString> identifier() const;

    enum class Forgetting { Forgotten, NothingKept, Failed };
    // Deletes the file, so the next run makes a new identifier and signs in as a new device.
    // `error` says why on Failed.
    Forgetting forget(QString& error) const;
    QString filePath() const { return filePath_; }

private:
    QString filePath_;
};

} // namespace phone
