// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/ChatViewModel.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "history/ChatHistory.h"
#include "history/ChatRecorder.h"
#include "limits/LimitManager.h"
#include "speech/SpeechOutput.h"
#include "ui/common/ReadAloudSettings.h"
#include "ui/conversation/ConversationRows.h"
#include "ui/conversation/PictureLoader.h"
#include "ui/conversation/TextBlocks.h"
#include "ui/entry/TextEntryPresenter.h"
#include "ui/history/HistoryScreen.h"
#include "ui/readaloud/ReadAloud.h"
#include "ui/settings/SettingsScreen.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace ui {

// The state and the actions of the chat screen. The QML view draws what this object
// publishes and forwards taps to it; all decisions are made here. It owns the screen's
// chat session for its whole life.
class ParlovaScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(config::SettingsManager* settingsManager READ settingsManager WRITE
                   setSettingsManager NOTIFY managersChanged)
    Q_PROPERTY(config::LocalizationManager* localizationManager READ localizationManager WRITE
                   setLocalizationManager NOTIFY managersChanged)
    Q_PROPERTY(limits::LimitManager* limitManager READ limitManager WRITE setLimitManager NOTIFY
                   managersChanged)
    Q_PROPERTY(
        ui::TextEntryPresenter* presenter READ presenter WRITE setPresenter NOTIFY presenterChanged)

    Q_PROPERTY(QString userInput READ userInput NOTIFY userInputChanged)
    Q_PROPERTY(bool premiumLimitReached READ premiumLimitReached NOTIFY premiumLimitReachedChanged)
    Q_PROPERTY(bool showLimitAlert READ showLimitAlert NOTIFY showLimitAlertChanged)
    Q_PROPERTY(bool welcomeShown READ welcomeShown NOTIFY welcomeShownChanged)
    Q_PROPERTY(bool limitAlertPresented READ limitAlertPresented NOTIFY limitAlertPresentedChanged)
    Q_PROPERTY(bool messageWaiting READ messageWaiting NOTIFY messageWaitingChanged)
    Q_PROPERTY(bool retryOffered READ retryOffered NOTIFY retryOfferedChanged)
    Q_PROPERTY(bool answerRunning READ answerRunning NOTIFY answerRunningChanged)
    Q_PROPERTY(bool followingEnd READ followingEnd NOTIFY followingEndChanged)
    Q_PROPERTY(chat::ChatViewModel::Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(int preparingPercent READ preparingPercent NOTIFY preparingPercentChanged)
    Q_PROPERTY(bool continueOffered READ continueOffered NOTIFY continueOfferedChanged)
    Q_PROPERTY(QPointF inputRowCentre READ inputRowCentre WRITE setInputRowCentre NOTIFY
                   inputRowCentreChanged)
    Q_PROPERTY(ui::ConversationRows* messages READ messages CONSTANT)
    Q_PROPERTY(ui::TextBlocks* blocks READ blocks CONSTANT)
    Q_PROPERTY(history::ChatHistory* chatHistory READ chatHistory WRITE setChatHistory NOTIFY
                   chatHistoryChanged)
    Q_PROPERTY(ui::HistoryScreen* history READ history CONSTANT)
    Q_PROPERTY(QPointF historyControlCentre READ historyControlCentre WRITE setHistoryControlCentre
                   NOTIFY historyControlCentreChanged)
    Q_PROPERTY(speech::SpeechOutput* voice READ voice WRITE setVoice NOTIFY voiceChanged)
    Q_PROPERTY(ui::ReadAloud* readAloud READ readAloud CONSTANT)
    Q_PROPERTY(ui::SettingsScreen* settings READ settings CONSTANT)

public:
    explicit ParlovaScreen(QObject* parent = nullptr);
    ~ParlovaScreen() override;

    config::SettingsManager* settingsManager() const { return settingsManager_; }
    void setSettingsManager(config::SettingsManager* manager);
    config::LocalizationManager* localizationManager() const { return localizationManager_; }
    void setLocalizationManager(config::LocalizationManager* manager);
    limits::LimitManager* limitManager() const { return limitManager_; }
    void setLimitManager(limits::LimitManager* manager);
    // The sheet that asks for text; without one a send stops at once.
    TextEntryPresenter* presenter() const { return presenter_; }
    void setPresenter(TextEntryPresenter* presenter);

    chat::ChatViewModel& viewModel() const { return *viewModel_; }
    // The voice that reads answers; without one, reading says it is not available.
    speech::SpeechOutput* voice() const { return readAloud_->voice(); }
    void setVoice(speech::SpeechOutput* voice);
    ReadAloud* readAloud() const { return readAloud_; }
    SettingsScreen* settings() const { return settingsScreen_; }
    QString userInput() const { return userInput_; }
    bool premiumLimitReached() const { return premiumLimitReached_; }
    bool showLimitAlert() const { return showLimitAlert_; }
    bool welcomeShown() const;
    // A refused prompt is never silent: the alert shows over either layout.
    bool limitAlertPresented() const { return showLimitAlert_; }
    bool messageWaiting() const;
    // The latest request of this screen failed or brought nothing: offer to send its prompt
    // again.
    bool retryOffered() const { return retryOffered_; }
    ConversationRows* messages() const { return messages_; }
    // The drawn messages as blocks of text, the rows of the conversation's list.
    TextBlocks* blocks() const { return blocks_; }
    // An answer of this screen is on its way; the Send button stops it meanwhile.
    bool answerRunning() const;
    // Growth of the conversation scrolls it to the end only while the user has not moved away
    // from the end.
    bool followingEnd() const { return followingEnd_; }
    // What the running answer is doing before its text arrives; the view names it.
    chat::ChatViewModel::Phase phase() const { return viewModel_->phase(); }
    // How far the service has prepared its model, while the phase says it prepares it.
    int preparingPercent() const { return viewModel_->preparingPercent(); }
    // The last answer stopped at its length limit: mark it and offer to go on.
    bool continueOffered() const { return continueOffered_; }
    // Where the view draws the welcome layout's input row, in window coordinates, so that a
    // scripted tap needs no copy of the layout's arithmetic.
    QPointF inputRowCentre() const { return inputRowCentre_; }
    void setInputRowCentre(QPointF centre);

    // The past chats: what this screen's session shows is kept there, and the history
    // screen opens them again. Without one nothing is kept.
    history::ChatHistory* chatHistory() const { return chatHistory_; }
    void setChatHistory(history::ChatHistory* chatHistory);
    HistoryScreen* history() const { return historyScreen_; }
    // Where the view draws the welcome layout's History control, in window coordinates.
    QPointF historyControlCentre() const { return historyControlCentre_; }
    void setHistoryControlCentre(QPointF centre);

    // Words the screen's C++ composes: the label a Continue tap shows in the conversation,
    // and the notices of a failed answer and of a reached limit, in the interface language.
    QString continueLabel() const;
    QString failureNotice() const;
    QString limitNotice() const;

    // Return on the chat screen: the text-entry sheet opens with the keyboard.
    Q_INVOKABLE void send();
    // A tap on the welcome layout's input row or on Send: the sheet opens listening, when
    // it can.
    Q_INVOKABLE void speak();
    // The Clear button. The memory the conversation took goes back to the system.
    Q_INVOKABLE void clear();
    // The limit alert's button.
    Q_INVOKABLE void dismissLimitAlert();
    // The Retry button under a failed answer: the last prompt once more.
    Q_INVOKABLE void retry();
    // The Stop button: the answer ends here and what it showed stays.
    Q_INVOKABLE void stop();
    // The Continue button under a cut answer: the continuation prompt through the normal
    // send path.
    Q_INVOKABLE void continueAnswer();
    // The user moved the conversation and let go, at its end or away from it.
    Q_INVOKABLE void viewMoved(bool atEnd);
    // The jump-to-the-end control.
    Q_INVOKABLE void jumpToEnd();
    // Brings the start of message `row` of messages() into view, as when the user had moved
    // there; a row that is no longer there changes nothing.
    void showMessage(int row);
    // The History control, or a swipe from the left edge.
    Q_INVOKABLE void showHistory();

signals:
    void managersChanged();
    void presenterChanged();
    void voiceChanged();
    void userInputChanged();
    void premiumLimitReachedChanged();
    void showLimitAlertChanged();
    void welcomeShownChanged();
    void limitAlertPresentedChanged();
    void messageWaitingChanged();
    void retryOfferedChanged();
    void answerRunningChanged();
    void followingEndChanged();
    void phaseChanged();
    void preparingPercentChanged();
    void continueOfferedChanged();
    void inputRowCentreChanged();
    void chatHistoryChanged();
    void historyControlCentreChanged();
    // The conversation grew while the end is followed, or the user asked for the end: bring
    // the end of the conversation into view.
    void scrollToEndRequested();
    // Bring block `blockRow` of blocks() to the top of the view.
    void blockPositionRequested(int blockRow);

private:
    void askForText(TextEntryPresenter::Input input);
    // Talk mode: the reading of an answer ended, so the sheet listens for the reply.
    void listenForReply();
    void sendText(const QString& text);
    // What the user's bubble shows for a prompt sent.
    QString shownPrompt(const QString& text) const;
    void syncTokenBudget();
    void setUserInput(const QString& text);
    void setPremiumLimitReached(bool reached);
    void setShowLimitAlert(bool show);
    void setRetryOffered(bool offered);
    void updateRetryOffer();
    void updateContinueOffer();
    void setFollowingEnd(bool following);
    void followGrowth();
    void onLayoutChanged();
    void openStoredChat(const QString& key);

    QPointer<config::SettingsManager> settingsManager_;
    QPointer<config::LocalizationManager> localizationManager_;
    QPointer<limits::LimitManager> limitManager_;
    QPointer<TextEntryPresenter> presenter_;
    chat::ChatViewModel* viewModel_;
    ConversationRows* messages_;
    TextBlocks* blocks_;
    // Loads the pictures of image answers; a load still running goes with the screen.
    PictureLoader* pictures_;
    QString userInput_;
    bool premiumLimitReached_ = false;
    bool showLimitAlert_ = false;
    bool retryOffered_ = false;
    bool followingEnd_ = true;
    bool continueOffered_ = false;
    QPointF inputRowCentre_;
    QPointer<history::ChatHistory> chatHistory_;
    std::unique_ptr<history::ChatRecorder> recorder_;
    HistoryScreen* historyScreen_ = new HistoryScreen(this);
    QPointF historyControlCentre_;
    bool lastWelcomeShown_ = true;
    ReadAloudSettings* readAloudSettings_;
    ReadAloud* readAloud_;
    SettingsScreen* settingsScreen_;
};

} // namespace ui
