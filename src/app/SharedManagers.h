// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "account/LoginCheckManager.h"
#include "app/ParlovaApp.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "limits/LimitManager.h"
#include "phonelink/WatchConnectionManager.h"

#include <QJSEngine>
#include <QtQml/qqml.h>

// The application's five managers reach QML as singletons named Shared<Class>: the very
// instances the application object owns, never copies and never owned by the QML engine.
// The class names stay free for Parlova.Ui.Common's types that views declare their properties
// with: under a shared name, the QML compiler took the singleton and the engine the type.
namespace app::qml {

template <class Manager> Manager* shared(Manager* (ParlovaApp::*manager)() const) {
    ParlovaApp* application = ParlovaApp::current();
    Manager* instance = application ? (application->*manager)() : nullptr;
    if (instance)
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

struct LoginCheckManagerSingleton {
    Q_GADGET
    QML_FOREIGN(account::LoginCheckManager)
    QML_NAMED_ELEMENT(SharedLoginCheckManager)
    QML_SINGLETON
public:
    static account::LoginCheckManager* create(QQmlEngine*, QJSEngine*) {
        return shared(&ParlovaApp::loginCheckManager);
    }
};

struct LocalizationManagerSingleton {
    Q_GADGET
    QML_FOREIGN(config::LocalizationManager)
    QML_NAMED_ELEMENT(SharedLocalizationManager)
    QML_SINGLETON
public:
    static config::LocalizationManager* create(QQmlEngine*, QJSEngine*) {
        return shared(&ParlovaApp::localizationManager);
    }
};

struct SettingsManagerSingleton {
    Q_GADGET
    QML_FOREIGN(config::SettingsManager)
    QML_NAMED_ELEMENT(SharedSettingsManager)
    QML_SINGLETON
public:
    static config::SettingsManager* create(QQmlEngine*, QJSEngine*) {
        return shared(&ParlovaApp::settingsManager);
    }
};

struct LimitManagerSingleton {
    Q_GADGET
    QML_FOREIGN(limits::LimitManager)
    QML_NAMED_ELEMENT(SharedLimitManager)
    QML_SINGLETON
public:
    static limits::LimitManager* create(QQmlEngine*, QJSEngine*) {
        return shared(&ParlovaApp::limitManager);
    }
};

struct WatchConnectionManagerSingleton {
    Q_GADGET
    QML_FOREIGN(phonelink::WatchConnectionManager)
    QML_NAMED_ELEMENT(SharedWatchConnectionManager)
    QML_SINGLETON
public:
    static phonelink::WatchConnectionManager* create(QQmlEngine*, QJSEngine*) {
        return shared(&ParlovaApp::watchConnectionManager);
    }
};

} // namespace app::qml
