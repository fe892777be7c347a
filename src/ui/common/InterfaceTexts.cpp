// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/InterfaceTexts.h"

#include "config/LocalizationManager.h"

#include <QQmlEngine>

namespace ui {

// Looks up texts through a replaceable manager and counts a revision up whenever the answers may
// differ. Both a new manager and a new load end in advance(), whose signal makes bindings read
// again.
InterfaceTexts::InterfaceTexts(QObject* parent) : QObject(parent) {}

InterfaceTexts* InterfaceTexts::forEngine(QQmlEngine* engine) {
    if (auto* texts = engine->findChild<InterfaceTexts*>(QString(), Qt::FindDirectChildrenOnly))
        return texts;
    return new InterfaceTexts(engine);
}

void InterfaceTexts::setManager(config::LocalizationManager* manager) {
    if (manager_ == manager)
        return;
    // Without this, loads of the replaced manager would still raise the revision.
    if (manager_)
        disconnect(manager_, nullptr, this, nullptr);
    manager_ = manager;
    if (manager_) {
        connect(manager_, &config::LocalizationManager::localizationModelChanged, this,
                &InterfaceTexts::advance);
        // Qt clears QPointers before it emits destroyed, so bindings that read again now get their
        // fallbacks.
        connect(manager_, &QObject::destroyed, this, &InterfaceTexts::advance);
    }
    // Needed for a null manager too, since texts then change to fallbacks.
    advance();
}

QString InterfaceTexts::text(const QString& key, const QString& fallback) const {
    return manager_ ? manager_->text(key, fallback) : fallback;
}

void InterfaceTexts::advance() {
    ++revision_;
    emit revisionChanged();
}

QString interfaceText(const config::LocalizationManager* texts, const char* key,
                      const char* fallback) {
    const QString english = QString::fromUtf8(fallback);
    return texts ? texts->text(QString::fromUtf8(key), english) : english;
}

} // namespace ui
