// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace ui {

// The views' typeface: Urbanist (medium and semi-bold) when its files are found, else the
// system's sans-serif, so the client stays usable without the downloaded font.
class WatchFonts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT)

public:
    explicit WatchFonts(QObject* parent = nullptr);

    QString family() const { return family_; }
    // The family in use: the loaded one, else the fallback.
    static QString currentFamily();

    // Adds Urbanist_500Medium.ttf and Urbanist_600SemiBold.ttf from the first directory
    // that holds both; returns the family the views use from then on.
    static QString load(const QStringList& directories);
    // Where the font is looked for: next to the program, its installed share directory
    // and the source tree it was built from.
    static QStringList defaultDirectories();

private:
    QString family_;
};

} // namespace ui
