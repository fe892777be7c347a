// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

namespace testsupport {

// The localization document the local service serves for `code`, read from its data file;
// empty (and a warning) when there is none.
inline QByteArray serviceLocalization(const QString& code) {
    QFile file(QStringLiteral(PARLOVA_SERVICE_LOCALIZATION "/%1.json").arg(code));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("service texts %s: %s", qPrintable(code), qPrintable(file.errorString()));
        return {};
    }
    return file.readAll();
}

// The texts of that document, by key.
inline QJsonObject serviceTexts(const QString& code) {
    return QJsonDocument::fromJson(serviceLocalization(code))
        .object()
        .value(QStringLiteral("list"))
        .toObject();
}

} // namespace testsupport
