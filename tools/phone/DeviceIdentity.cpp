#include "DeviceIdentity.h"

#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

namespace phone {

namespace {
const QString key = QStringLiteral("deviceID");
}

DeviceIdentity::DeviceIdentity(QString filePath) : filePath_(std::move(filePath)) {}

QString DeviceIdentity::defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/parlova-phone/phone.ini");
}

std::optional<QString> DeviceIdentity::identifier() const {
    QSettings store(filePath_, QSettings::IniFormat);
    const QString kept = store.value(key).toString();
    if (!kept.isEmpty())
        return kept;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    store.setValue(key, made);
    store.sync();
    if (store.status() != QSettings::NoError)
        return std::nullopt;
    return made;
}

} // namespace phone
