// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace platform {

// The two service addresses, fixed when the client is built. Every path is appended to them
// as plain text: no slash is added or removed.
QString apiBaseUrl();
QString settingsServiceBaseUrl();

QString loginUrl();
QString registerUrl();
QString startChatUrl();
QString continueChatUrl();
QString settingsUrl();
// Where a recording goes to be transcribed in `languageCode` (an ISO 639-1 code, which goes
// in percent-encoded as the query's one value).
QString transcriptionUrl(const QString& languageCode);
// Where a text goes to be spoken by the service's voice in `languageCode`, encoded the same way.
QString speechUrl(const QString& languageCode);
// The localized texts of one language. The code comes from outside (the server's user record
// or a stored preference), so it goes in as one percent-encoded path segment and cannot
// change the path; "." and "..", which no encoding keeps from being read as path steps, have
// no URL.
std::optional<QString> localizationUrl(const QString& languageCode);

// Points both services elsewhere while it lives, so that tests reach their loopback servers.
// The product never uses it: its addresses are the ones it was built with.
class ServiceAddressOverride {
public:
    ServiceAddressOverride(const QString& apiBaseUrl, const QString& settingsServiceBaseUrl);
    ~ServiceAddressOverride();
    ServiceAddressOverride(const ServiceAddressOverride&) = delete;
    ServiceAddressOverride& operator=(const ServiceAddressOverride&) = delete;
};

} // namespace platform
