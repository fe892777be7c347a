// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "config/LocalizationModel.h"
#include "config/SettingsModel.h"

#include <QString>

#include <functional>
#include <optional>

class QObject;

// The settings service client. It keeps no state: each call makes one GET and reports
// once, on the main thread, unless `owner` is gone by then. Any answer whose body decodes
// counts, whatever its status.
namespace config {

using SettingsCompletion = std::function<void(bool ok, std::optional<SettingsModel> model)>;
using LocalizationCompletion = std::function<void(bool ok, std::optional<LocalizationModel> model)>;

void fetchSettings(QObject* owner, SettingsCompletion completion);
void fetchLocalization(const QString& languageCode, QObject* owner,
                       LocalizationCompletion completion);

} // namespace config
