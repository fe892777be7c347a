// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace config {

// The user's preferred languages, most preferred first.
using PreferredLanguagesSource = std::function<QStringList()>;

// The language code of the first preferred language ("de" for de-DE, "pt" for pt-BR);
// "en" when there is no preferred language or the first one names no language.
QString deviceLanguageCode();

// Replaces where the preferred languages come from; an empty source restores the system's
// (QLocale::system().uiLanguages()).
void setPreferredLanguagesSource(PreferredLanguagesSource source);

} // namespace config
