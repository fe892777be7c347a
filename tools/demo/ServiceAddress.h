// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace demo {

// The settings service address a watch program was built to use.
struct ServiceAddress {
    QString url;
    QString host;
    quint16 port = 0;

    // As `parlova-watch --version` says; nothing when it does not.
    static std::optional<ServiceAddress> ofWatch(const QString& watchProgram);
    static std::optional<ServiceAddress> fromUrl(const QString& url);

    // On this machine, where the local service can be started.
    bool local() const;
    // Something takes connections there.
    bool answers() const;
};

} // namespace demo
