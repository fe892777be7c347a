// SPDX-License-Identifier: GPL-3.0-or-later
#include "phonelink/PhoneLinkContextStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace phonelink {

// Stores one JSON object in a file and reads it back. load() turns any problem into an empty
// object, so a caller cannot tell a missing file from a damaged one, while save() returns a reason
// when it fails.
PhoneLinkContextStore::PhoneLinkContextStore(QString filePath) : filePath_(std::move(filePath)) {}

QString PhoneLinkContextStore::defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/parlova-watch/phone-link-context.json");
}

QJsonObject PhoneLinkContextStore::load() const {
    QFile file(filePath_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.isObject() ? document.object() : QJsonObject{};
}

std::optional<QString> PhoneLinkContextStore::save(const QJsonObject& context) const {
    if (!QDir().mkpath(QFileInfo(filePath_).absolutePath()))
        return QStringLiteral("cannot create the folder of %1").arg(filePath_);
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // The context carries the device identifier, which signs this device in.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(context).toJson(QJsonDocument::Compact));
    // QSaveFile writes to a temporary file and puts it in place only here, so a failed save leaves
    // the old context intact. A write error is remembered and makes commit() fail, which is why
    // write() is not checked.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace phonelink
