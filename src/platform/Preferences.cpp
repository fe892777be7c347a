// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Preferences.h"

#include <QStandardPaths>

namespace platform {

namespace {

QString defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/parlova-watch/preferences.ini");
}

std::unique_ptr<Preferences>& sharedInstance() {
    static std::unique_ptr<Preferences> instance;
    return instance;
}

} // namespace

Preferences::Preferences(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

Preferences& Preferences::shared() {
    auto& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<Preferences>(defaultFile());
    return *instance;
}

void Preferences::setSharedFile(const QString& filePath) {
    sharedInstance() = std::make_unique<Preferences>(filePath);
}

bool Preferences::contains(const QString& key) const {
    return settings_->contains(key);
}

QVariant Preferences::value(const QString& key) const {
    return settings_->value(key);
}

std::optional<QString> Preferences::text(const QString& key) const {
    const QVariant stored = settings_->value(key);
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    return std::nullopt;
}

qint64 Preferences::integer(const QString& key) const {
    bool ok = false;
    const qint64 number = settings_->value(key).toLongLong(&ok);
    return ok ? number : 0;
}

std::optional<QVariantList> Preferences::array(const QString& key) const {
    // QSettings writes a list of two or more as "a, b", a list of one text as that text alone
    // and an empty list as @Invalid(), so only the first reads back from the file as a list
    // (the process that wrote it still sees its own list in Qt's cache). Read the other two
    // as the lists they were, as QVariant::toStringList() does.
    const QVariant stored = settings_->value(key);
    switch (stored.typeId()) {
    case QMetaType::QVariantList:
        return stored.toList();
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString& item : stored.toStringList())
            list.append(item);
        return list;
    }
    case QMetaType::QString:
        return QVariantList{stored};
    case QMetaType::UnknownType:
        if (settings_->contains(key))
            return QVariantList{};
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

void Preferences::setValue(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
}

void Preferences::remove(const QString& key) {
    settings_->remove(key);
}

void Preferences::sync() {
    settings_->sync();
}

QString Preferences::filePath() const {
    return settings_->fileName();
}

} // namespace platform
