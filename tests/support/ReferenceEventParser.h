// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace testsupport {

// What QJsonDocument alone makes of a data line, to check the faster readers against.
struct ReferenceEvent {
    bool readerError = false;
    std::optional<QString> name;
    QJsonValue value;
};

inline ReferenceEvent referenceParse(const QString& line) {
    ReferenceEvent result;
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith("data: "))
        return result;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.mid(6).toUtf8(), &error);
    result.readerError = error.error != QJsonParseError::NoError;
    if (document.isObject() && !document.object().isEmpty()) {
        result.name = document.object().constBegin().key();
        result.value = document.object().constBegin().value();
    }
    return result;
}

} // namespace testsupport
