// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "config/LocalizationManager.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace ui {

// The interface texts an engine's views show. A view names each text where it shows it,
// with its English fallback: Texts.get("watch_send_button", "Send") (Texts.qml). A binding
// that calls that function reads `revision`, so it is evaluated again at every load of the
// texts; a call into C++ alone would leave no dependency for the binding to follow.
class InterfaceTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(
        config::LocalizationManager* manager READ manager WRITE setManager NOTIFY revisionChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    // The one instance of `engine`'s views, made on first use and owned by the engine.
    static InterfaceTexts* forEngine(QQmlEngine* engine);
    static InterfaceTexts* create(QQmlEngine* engine, QJSEngine*) { return forEngine(engine); }

    config::LocalizationManager* manager() const { return manager_; }
    void setManager(config::LocalizationManager* manager);
    // Goes up whenever what text() returns may have changed.
    int revision() const { return revision_; }

    Q_INVOKABLE QString text(const QString& key, const QString& fallback) const;

signals:
    void revisionChanged();

private:
    explicit InterfaceTexts(QObject* parent);
    void advance();

    QPointer<config::LocalizationManager> manager_;
    int revision_ = 0;
};

// The loaded text of `key`, or `fallback` (UTF-8) while none is loaded: the one lookup of
// C++ that composes words itself, called where the words are made.
QString interfaceText(const config::LocalizationManager* texts, const char* key,
                      const char* fallback);

// A text named ahead of its lookup, for a table of words such as a list's rows.
struct TextKey {
    const char* key;
    const char* fallback;
};
inline QString interfaceText(const config::LocalizationManager* texts, TextKey text) {
    return interfaceText(texts, text.key, text.fallback);
}

} // namespace ui
