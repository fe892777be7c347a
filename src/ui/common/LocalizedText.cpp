// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/LocalizedText.h"

#include "config/LocalizationManager.h"

namespace ui {

// Caches one text and signals when the cached value changes. It starts as the fallback, copied
// from the member because the parameter has been moved from; this relies on fallback_ being
// declared before text_.
LocalizedText::LocalizedText(QString key, QString fallback, QObject* parent)
    : QObject(parent), key_(std::move(key)), fallback_(std::move(fallback)), text_(fallback_) {}

void LocalizedText::setLocalizationManager(config::LocalizationManager* manager) {
    // Setting the same manager again passes through here too, so its signal is never connected
    // twice.
    if (manager_)
        disconnect(manager_, nullptr, this, nullptr);
    manager_ = manager;
    if (manager_)
        connect(manager_, &config::LocalizationManager::localizationModelChanged, this,
                &LocalizedText::refresh);
    refresh();
}

void LocalizedText::refresh() {
    const QString text = manager_ ? manager_->text(key_, fallback_) : fallback_;
    if (text == text_)
        return;
    text_ = text;
    emit textChanged();
}

} // namespace ui
