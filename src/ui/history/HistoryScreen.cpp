// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/HistoryScreen.h"

#include "config/LocalizationManager.h"
#include "history/ChatHistory.h"
#include "history/ChatRecorder.h"

namespace ui {

HistoryScreen::HistoryScreen(QObject* parent)
    : QObject(parent), chats_(new HistoryList(this)),
      texts_{
          new LocalizedText(QStringLiteral("history"), QStringLiteral("History"), this),
          new LocalizedText(QStringLiteral("history_empty_title"), QStringLiteral("No chats yet"),
                            this),
          new LocalizedText(QStringLiteral("watch_history_delete"), QStringLiteral("Delete"), this),
          new LocalizedText(QStringLiteral("watch_history_delete_all"),
                            QStringLiteral("Delete all"), this),
          new LocalizedText(QStringLiteral("watch_history_cancel"), QStringLiteral("Cancel"), this),
          new LocalizedText(QStringLiteral("watch_history_delete_question"),
                            QStringLiteral("Delete this chat?"), this),
          new LocalizedText(QStringLiteral("watch_history_delete_all_question"),
                            QStringLiteral("Delete all chats?"), this),
          new LocalizedText(QStringLiteral("watch_history_yesterday"), QStringLiteral("Yesterday"),
                            this),
          new LocalizedText(QStringLiteral("watch_history_not_kept"),
                            QStringLiteral("This chat is not being kept: the history cannot be "
                                           "written."),
                            this),
      },
      clock_([] { return QDateTime::currentDateTime(); }) {
    connect(texts_.yesterday, &LocalizedText::textChanged, this, &HistoryScreen::refreshMoment);
    for (LocalizedText* question : {texts_.deleteQuestion, texts_.deleteAllQuestion})
        connect(question, &LocalizedText::textChanged, this, &HistoryScreen::confirmingChanged);
    connect(chats_, &QAbstractItemModel::modelReset, this, &HistoryScreen::emptyChanged);
    refreshMoment();
}

void HistoryScreen::setHistory(history::ChatHistory* history) {
    if (history_)
        disconnect(history_, nullptr, this, nullptr);
    history_ = history;
    if (history_) {
        connect(history_, &history::ChatHistory::chatsChanged, this, &HistoryScreen::takeChats);
        connect(history_, &history::ChatHistory::loadingChanged, this,
                &HistoryScreen::loadingChanged);
    }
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
    return !recorder_ || recorder_->kept();
}

void HistoryScreen::setLocalizationManager(config::LocalizationManager* manager) {
    if (localizationManager_)
        disconnect(localizationManager_, nullptr, this, nullptr);
    localizationManager_ = manager;
    if (localizationManager_)
        connect(localizationManager_, &config::LocalizationManager::currentLanguageCodeChanged,
                this, &HistoryScreen::refreshMoment);
    for (LocalizedText* text : texts_.all())
        text->setLocalizationManager(manager);
    refreshMoment();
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
                      texts_.yesterday->text());
}

QString HistoryScreen::confirmQuestion() const {
    switch (confirming_) {
    case Confirming::OneChat:
        return texts_.deleteQuestion->text();
    case Confirming::AllChats:
        return texts_.deleteAllQuestion->text();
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
    if (row < 0 || row >= chats_->rowCount() || confirming_ != Confirming::Nothing)
        return;
    emit openRequested(chats_->chat(row).key);
}

void HistoryScreen::askToDelete(int row) {
    if (row < 0 || row >= chats_->rowCount())
        return;
    setConfirming(Confirming::OneChat, chats_->chat(row).key);
}

void HistoryScreen::askToDeleteAll() {
    if (!empty())
        setConfirming(Confirming::AllChats);
}

void HistoryScreen::confirm() {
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
    confirmingKey_ = std::move(key);
    if (confirming_ == confirming)
        return;
    confirming_ = confirming;
    emit confirmingChanged();
}

QList<LocalizedText*> HistoryScreen::Texts::all() const {
    return {title,          emptyText,         deleteTitle, deleteAllTitle, cancelTitle,
            deleteQuestion, deleteAllQuestion, yesterday,   notKept};
}

} // namespace ui
