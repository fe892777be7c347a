// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/WatchFonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>

namespace ui {

namespace {

const QString fallbackFamily = QStringLiteral("sans-serif");
// Shared by the whole process and written only by load(); empty means no font has been registered
// yet.
QString loadedFamily;

} // namespace

// The family is copied here once and the property is CONSTANT, so load() has to run before the QML
// engine creates the singleton: an instance made earlier keeps "sans-serif".
WatchFonts::WatchFonts(QObject* parent) : QObject(parent), family_(currentFamily()) {}

QString WatchFonts::currentFamily() {
    return loadedFamily.isEmpty() ? fallbackFamily : loadedFamily;
}

QString WatchFonts::load(const QStringList& directories) {
    // After a success, later calls return at once and ignore their directories; after a failure
    // nothing is remembered, so the next call searches again.
    if (!loadedFamily.isEmpty())
        return loadedFamily;
    for (const QString& directory : directories) {
        const QDir dir(directory);
        const QString medium = dir.filePath(QStringLiteral("Urbanist_500Medium.ttf"));
        const QString semiBold = dir.filePath(QStringLiteral("Urbanist_600SemiBold.ttf"));
        if (!QFile::exists(medium) || !QFile::exists(semiBold))
            continue;
        const int mediumId = QFontDatabase::addApplicationFont(medium);
        const int semiBoldId = QFontDatabase::addApplicationFont(semiBold);
        // addApplicationFont() returns -1 for a file it cannot read as a font; the search then
        // goes on with the next directory.
        if (mediumId < 0 || semiBoldId < 0)
            continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(mediumId);
        if (!families.isEmpty()) {
            loadedFamily = families.first();
            return loadedFamily;
        }
    }
    return fallbackFamily;
}

QStringList WatchFonts::defaultDirectories() {
    const QString appDir = QCoreApplication::applicationDirPath();
    return {appDir + QStringLiteral("/fonts"),
            appDir + QStringLiteral("/../share/parlova-watch/fonts"),
            QStringLiteral(PARLOVA_SOURCE_FONT_DIR)};
}

} // namespace ui
