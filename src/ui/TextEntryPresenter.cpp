// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TextEntryPresenter.h"

#include "platform/OwnedCallback.h"

namespace ui {

TextEntryPresenter::TextEntryPresenter(QObject* parent) : QObject(parent) {}

void TextEntryPresenter::present(const QObject* owner, Completion done) {
    if (pending_)
        complete(std::nullopt);
    pending_ = platform::ownedCallback<const std::optional<QVariantList>&>(owner, std::move(done));
    emit presentedChanged();
}

void TextEntryPresenter::complete(const std::optional<QVariantList>& results) {
    if (!pending_)
        return;
    // Taken out first: the completion may present the sheet again.
    Completion done = std::exchange(pending_, {});
    emit presentedChanged();
    done(results);
}

void TextEntryPresenter::submit(const QString& text) {
    complete(QVariantList{text});
}

void TextEntryPresenter::cancel() {
    complete(std::nullopt);
}

} // namespace ui
