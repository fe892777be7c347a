#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

namespace testsupport {

// The bytes of tests/data/<name>; empty (and a warning) when the file cannot be read.
inline QByteArray fixture(const QString& name) {
    QFile file(qEnvironmentVariable("PARLOVA_TEST_DATA") + u'/' + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("fixture %s: %s", qPrintable(name), qPrintable(file.errorString()));
        return {};
    }
    return file.readAll();
}

inline QJsonObject fixtureObject(const QString& name) {
    return QJsonDocument::fromJson(fixture(name)).object();
}

} // namespace testsupport
