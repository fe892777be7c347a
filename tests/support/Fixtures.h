// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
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

// The fixture document `name` with `key` of its "list" object set to `value`, or removed when
// `value` is undefined.
inline QByteArray fixtureWithListValue(const QString& name, const QString& key,
                                       const QJsonValue& value) {
    QJsonObject root = fixtureObject(name);
    QJsonObject list = root.value(QStringLiteral("list")).toObject();
    if (value.isUndefined())
        list.remove(key);
    else
        list.insert(key, value);
    root.insert(QStringLiteral("list"), list);
    return QJsonDocument(root).toJson();
}

} // namespace testsupport
