// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/DeviceLanguage.h"

#include <QLocale>

namespace config {

namespace {

// Reduces the user's preferred languages to one language code. The source of that list sits in a
// function-local static, built on first use, so installing or reading it does not depend on the
// order in which other statics are set up.
PreferredLanguagesSource& installedSource() {
    static PreferredLanguagesSource source;
    return source;
}

QStringList preferredLanguages() {
    const PreferredLanguagesSource& source = installedSource();
    return source ? source() : QLocale::system().uiLanguages();
}

} // namespace

QString deviceLanguageCode() {
    const QString fallback = QStringLiteral("en");
    const QStringList languages = preferredLanguages();
    if (languages.isEmpty())
        return fallback;
    // The "C" locale and identifiers Qt cannot place name no language.
    const QLocale::Language language = QLocale(languages.first()).language();
    // Only the first entry is judged: "C" followed by "de-DE" gives "en", not "de".
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return fallback;
    return QLocale::languageToCode(language);
}

void setPreferredLanguagesSource(PreferredLanguagesSource source) {
    installedSource() = std::move(source);
}

} // namespace config
