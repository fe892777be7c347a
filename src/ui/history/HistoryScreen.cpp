// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/HistoryScreen.h"

#include "config/LocalizationManager.h"
#include "history/ChatHistory.h"
#include "history/ChatRecorder.h"
#include "ui/common/InterfaceTexts.h"

namespace ui {

// Keeps a list model in step with a chat store and publishes what a view needs around it:
// visibility, loading and the pending question. When the store's chats change, the model is reset,
// and that reset is what announces a change of emptiness. Deleting takes two steps: an ask method
// records the target, then confirm() or cancel() clears it, and confirm() also passes it to the
// store. The store, the recorder and the localization manager are held by guarded pointers, so the
// code treats each as possibly absent.
HistoryScreen::HistoryScreen(QObject* parent)
    : QObject(parent), chats_(new HistoryList(this)),
      clock_([] { return QDateTime::currentDateTime(); }) {
    // The signal follows each reset, even when the list was empty before and still is.
    connect(chats_, &QAbstractItemModel::modelReset, this, &HistoryScreen::emptyChanged);
    refreshMoment();
}

void HistoryScreen::setHistory(history::ChatHistory* history) {
    // Dropping the old connections stops a replaced store from refilling the list, and keeps
    // setting the same store twice from connecting it twice.
    if (history_)
        disconnect(history_, nullptr, this, nullptr);
    history_ = history;
    if (history_) {
        connect(history_, &history::ChatHistory::chatsChanged, this, &HistoryScreen::takeChats);
        connect(history_, &history::ChatHistory::loadingChanged, this,
                &HistoryScreen::loadingChanged);
    }
    // The store may already hold chats, and a null one must empty the list, so neither case waits
    // for a signal.
    takeChats();
    emit loadingChanged();
}

void HistoryScreen::setRecorder(history::ChatRecorder* recorder) {
    if (recorder_)
        disconnect(recorder_, nullptr, this, nullptr);
    recorder_ = recorder;
    if (recorder_)
        connect(recorder_, &history::ChatRecorder::keptChanged, this,
                &HistoryScreen::chatKeptChanged);
    emit chatKeptChanged();
}

bool HistoryScreen::chatKept() const {
    // Without a recorder there is no failure to report, so the answer is true.
    return !recorder_ || recorder_->kept();
}

void HistoryScreen::setLocalizationManager(config::LocalizationManager* manager) {
    if (localizationManager_)
        disconnect(localizationManager_, nullptr, this, nullptr);
    localizationManager_ = manager;
    if (localizationManager_) {
        connect(localizationManager_, &config::LocalizationManager::currentLanguageCodeChanged,
                this, &HistoryScreen::refreshMoment);
        connect(localizationManager_, &config::LocalizationManager::localizationModelChanged, this,
                [this] {
                    refreshMoment();
                    // confirmQuestion shares this signal, so a pending question is read again in
                    // the new texts although the state is unchanged.
                    emit confirmingChanged();
                });
    }
    refreshMoment();
    emit confirmingChanged();
}

bool HistoryScreen::loading() const {
    return history_ && history_->loading();
}

void HistoryScreen::takeChats() {
    chats_->setChats(history_ ? history_->chats() : QList<history::ChatSummary>{});
}

// The month names are the interface language's, not the system's.
void HistoryScreen::refreshMoment() {
    const QString language =
        localizationManager_ ? localizationManager_->currentLanguageCode() : QString();
    chats_->setMoment(clock_(), language.isEmpty() ? QLocale(QLocale::English) : QLocale(language),
                      interfaceText(localizationManager_, "watch_history_yesterday", "Yesterday"));
}

QString HistoryScreen::confirmQuestion() const {
    switch (confirming_) {
    case Confirming::OneChat:
        return interfaceText(localizationManager_, "watch_history_delete_question",
                             "Delete this chat?");
    case Confirming::AllChats:
        return interfaceText(localizationManager_, "watch_history_delete_all_question",
                             "Delete all chats?");
    case Confirming::Nothing:
        break;
    }
    return {};
}

void HistoryScreen::setFirstRowCentre(QPointF centre) {
    if (firstRowCentre_ == centre)
        return;
    firstRowCentre_ = centre;
    emit firstRowCentreChanged();
}

void HistoryScreen::show() {
    // Done even when already shown, so that times told against an earlier day are brought up to
    // date.
    refreshMoment();
    setConfirming(Confirming::Nothing);
    if (shown_)
        return;
    shown_ = true;
    emit shownChanged();
}

void HistoryScreen::hide() {
    setConfirming(Confirming::Nothing);
    if (!shown_)
        return;
    shown_ = false;
    emit shownChanged();
}

void HistoryScreen::open(int row) {
    // While a question is pending a tap opens nothing.
    if (row < 0 || row >= chats_->rowCount() || confirming_ != Confirming::Nothing)
        return;
    emit openRequested(chats_->chat(row).key);
}

void HistoryScreen::askToDelete(int row) {
    if (row < 0 || row >= chats_->rowCount())
        return;
    // The key is kept rather than the row, because the chats may change before the user answers
    // and put another chat in that row.
    setConfirming(Confirming::OneChat, chats_->chat(row).key);
}

void HistoryScreen::askToDeleteAll() {
    if (!empty())
        setConfirming(Confirming::AllChats);
}

void HistoryScreen::confirm() {
    // Both are copied first, since setConfirming() overwrites them. The question is closed before
    // the store is told to delete.
    const Confirming what = confirming_;
    const QString key = confirmingKey_;
    setConfirming(Confirming::Nothing);
    if (!history_)
        return;
    if (what == Confirming::OneChat)
        history_->remove(key);
    else if (what == Confirming::AllChats)
        history_->removeAll();
}

void HistoryScreen::cancel() {
    setConfirming(Confirming::Nothing);
}

void HistoryScreen::setConfirming(Confirming confirming, QString key) {
    // Stored before the early return: asking about a second chat while OneChat is pending changes
    // the target without a signal, and the question reads the same for both.
    confirmingKey_ = std::move(key);
    if (confirming_ == confirming)
        return;
    confirming_ = confirming;
    emit confirmingChanged();
}

} // namespace ui
