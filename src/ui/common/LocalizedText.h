// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace config {
class LocalizationManager;
}

namespace ui {

// One text shown on a screen: the loaded localization's text of `key`, or the fixed
// fallback while there is none. A present but empty text is shown empty. It follows every
// new load of the texts.
class LocalizedText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screens")
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    LocalizedText(QString key, QString fallback, QObject* parent = nullptr);

    void setLocalizationManager(config::LocalizationManager* manager);
    QString key() const { return key_; }
    QString fallback() const { return fallback_; }
    QString text() const { return text_; }

signals:
    void textChanged();

private:
    void refresh();

    const QString key_;
    const QString fallback_;
    QPointer<config::LocalizationManager> manager_;
    QString text_;
};

} // namespace ui
