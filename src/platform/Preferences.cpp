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

bool Preferences::contains(const QString& key) const { return settings_->contains(key); }

QVariant Preferences::value(const QString& key) const { return settings_->value(key); }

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
    const QVariant stored = settings_->value(key);
    if (stored.typeId() == QMetaType::QVariantList)
        return stored.toList();
    if (stored.typeId() == QMetaType::QStringList) {
        QVariantList list;
        for (const QString& item : stored.toStringList())
            list.append(item);
        return list;
    }
    return std::nullopt;
}

void Preferences::setValue(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
}

void Preferences::remove(const QString& key) { settings_->remove(key); }

void Preferences::sync() { settings_->sync(); }

QString Preferences::filePath() const { return settings_->fileName(); }

} // namespace platform
