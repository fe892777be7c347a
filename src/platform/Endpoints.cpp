// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Endpoints.h"

#include <QUrl>

namespace platform {

namespace {

// Builds the service URLs by joining fixed paths to two base addresses held in one process-wide
// record. The record starts with the built-in addresses, and ServiceAddressOverride replaces them.
// URLs are put together anew on each call, so a replacement shows in the next one.
struct Addresses {
    QString api = QStringLiteral(PARLOVA_API_BASE_URL);
    QString settings = QStringLiteral(PARLOVA_SETTINGS_BASE_URL);
};

Addresses& addresses() {
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static Addresses current;
    return current;
}

} // namespace

QString apiBaseUrl() {
    return addresses().api;
}

QString settingsServiceBaseUrl() {
    return addresses().settings;
}

QString loginUrl() {
    return apiBaseUrl() + QStringLiteral("/users/login");
}

QString registerUrl() {
    return apiBaseUrl() + QStringLiteral("/users/register");
}

QString startChatUrl() {
    return apiBaseUrl() + QStringLiteral("/chats");
}

QString continueChatUrl() {
    return apiBaseUrl() + QStringLiteral("/message");
}

QString transcriptionUrl(const QString& languageCode) {
    // Encoding keeps the code a single value: "a&b" goes in as "a%26b" and cannot begin a second
    // parameter.
    return apiBaseUrl() + QStringLiteral("/transcriptions?language=") +
           QString::fromLatin1(QUrl::toPercentEncoding(languageCode));
}

QString speechUrl(const QString& languageCode) {
    return apiBaseUrl() + QStringLiteral("/speech?language=") +
           QString::fromLatin1(QUrl::toPercentEncoding(languageCode));
}

QString settingsUrl() {
    return settingsServiceBaseUrl() + QStringLiteral("/api/v1/parlova/settings");
}

std::optional<QString> localizationUrl(const QString& languageCode) {
    if (languageCode == QLatin1String(".") || languageCode == QLatin1String(".."))
        return std::nullopt;
    // A slash is encoded too, so "en/x" becomes the single segment "en%2Fx".
    return settingsServiceBaseUrl() + QStringLiteral("/api/v1/parlova/localization/") +
           QString::fromLatin1(QUrl::toPercentEncoding(languageCode));
}

ServiceAddressOverride::ServiceAddressOverride(const QString& apiBaseUrl,
                                               const QString& settingsServiceBaseUrl) {
    addresses() = Addresses{apiBaseUrl, settingsServiceBaseUrl};
}

ServiceAddressOverride::~ServiceAddressOverride() {
    // Returns to the built-in addresses, not to those in force before, so overrides do not nest.
    addresses() = Addresses{};
}

} // namespace platform
