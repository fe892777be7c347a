// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/chat/ParlovaScreen.h"

#include "account/CurrentUser.h"
#include "chat/ChatViewModel.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "history/RestoredChat.h"
#include "limits/LimitManager.h"
#include "platform/Diagnostics.h"
#include "platform/Scheduler.h"
#include "ui/common/InterfaceTexts.h"

#include <malloc.h>

namespace ui {

namespace {

// Long enough for the deferred deletion of the conversation's items.
constexpr double trimDelaySeconds = 0.2;

} // namespace

// Joins the chat session, the lists drawn from it, the text-entry sheet, the voice and the history
// into the state the view shows. Prompts from the sheet and from Retry go through sendText() to
// the view model, whose signals come back to refresh the offers, the alert and the scrolling.
// Offers are worked out again from the view model's state whenever one of their inputs changes.
// The managers, the presenter and the history are set from outside and may be null or replaced at
// any time, so their setters first undo the old connections where they made some.
ParlovaScreen::ParlovaScreen(QObject* parent)
    : QObject(parent), viewModel_(new chat::ChatViewModel(this)),
      messages_(new ConversationRows(this)), blocks_(new TextBlocks(this)),
      pictures_(new PictureLoader(this)), readAloudSettings_(new ReadAloudSettings(this)),
      readAloud_(new ReadAloud(*viewModel_, *messages_, *readAloudSettings_, this)),
      settingsScreen_(new SettingsScreen(*readAloudSettings_, this)) {
    using chat::ChatViewModel;
    connect(readAloud_, &ReadAloud::talkTurn, this, &ParlovaScreen::listenForReply);
    // The models form a chain: the session's messages feed messages_, and messages_ feeds blocks_.
    // Rows of the two differ, which is why showMessage() has to translate.
    messages_->setSourceModel(viewModel_->messages());
    blocks_->setSourceModel(messages_);
    connect(messages_, &ConversationRows::contentChanged, this, &ParlovaScreen::followGrowth);
    connect(viewModel_, &ChatViewModel::messageWaitingChanged, this, [this] {
        emit messageWaitingChanged();
        followGrowth();
    });
    connect(viewModel_, &ChatViewModel::imageMessageAdded, pictures_, &PictureLoader::load);
    connect(viewModel_, &ChatViewModel::chatLimitChecked, this,
            &ParlovaScreen::setPremiumLimitReached);
    connect(viewModel_, &ChatViewModel::sendRefused, this, [this] { setShowLimitAlert(true); });
    connect(viewModel_, &ChatViewModel::promptAccepted, this, [this] {
        readAloud_->stop();
        // The user's own prompt brings the end back into view.
        setFollowingEnd(true);
    });
    // The Continue offer needs a request that has ended, so it is worked out again at each start
    // and end.
    connect(viewModel_, &ChatViewModel::requestRunningChanged, this, [this] {
        emit answerRunningChanged();
        updateContinueOffer();
    });
    connect(viewModel_, &ChatViewModel::continueGeneratingChanged, this,
            &ParlovaScreen::updateContinueOffer);
    connect(viewModel_, &ChatViewModel::phaseChanged, this, &ParlovaScreen::phaseChanged);
    connect(viewModel_, &ChatViewModel::preparingPercentChanged, this,
            &ParlovaScreen::preparingPercentChanged);
    connect(viewModel_, &ChatViewModel::firstMessageChanged, this, &ParlovaScreen::onLayoutChanged);
    connect(viewModel_, &ChatViewModel::lastEndingChanged, this, &ParlovaScreen::updateRetryOffer);
    connect(viewModel_, &ChatViewModel::retryUserMessageChanged, this,
            &ParlovaScreen::updateRetryOffer);
    connect(historyScreen_, &HistoryScreen::openRequested, this, &ParlovaScreen::openStoredChat);
    lastWelcomeShown_ = welcomeShown();
}

// recorder_ is a member, so it goes before the QObject base deletes the children, among them the
// view model it was built on.
ParlovaScreen::~ParlovaScreen() = default;

void ParlovaScreen::setSettingsManager(config::SettingsManager* manager) {
    if (settingsManager_ == manager)
        return;
    settingsManager_ = manager;
    // Applies the new manager's budget at once, or the default when the manager is null.
    syncTokenBudget();
    emit managersChanged();
}

void ParlovaScreen::setLocalizationManager(config::LocalizationManager* manager) {
    if (localizationManager_ == manager)
        return;
    // The language connection below has readAloud_ as its receiver, so disconnecting `this` would
    // not remove it. This drops all connections from the old manager to readAloud_, and so must
    // come before readAloud_ is given the new one.
    if (localizationManager_)
        localizationManager_->disconnect(readAloud_);
    localizationManager_ = manager;
    pictures_->setLocalizationManager(manager);
    historyScreen_->setLocalizationManager(manager);
    readAloud_->setLocalizationManager(manager);
    settingsScreen_->setLocalizationManager(manager);
    // Sets the current language now; the connection below covers only later changes.
    readAloud_->setLanguage(manager ? manager->currentLanguageCode() : QString());
    if (manager)
        connect(manager, &config::LocalizationManager::currentLanguageCodeChanged, readAloud_,
                [this] { readAloud_->setLanguage(localizationManager_->currentLanguageCode()); });
    emit managersChanged();
}

void ParlovaScreen::setLimitManager(limits::LimitManager* manager) {
    if (limitManager_ == manager)
        return;
    limitManager_ = manager;
    viewModel_->setLimitManager(manager);
    emit managersChanged();
}

void ParlovaScreen::setChatHistory(history::ChatHistory* chatHistory) {
    if (chatHistory_ == chatHistory)
        return;
    // The history screen holds a plain pointer to the recorder, so it lets go before the recorder
    // is destroyed.
    historyScreen_->setRecorder(nullptr);
    recorder_.reset();
    if (chatHistory_)
        disconnect(chatHistory_, nullptr, this, nullptr);
    chatHistory_ = chatHistory;
    if (chatHistory_) {
        recorder_ = std::make_unique<history::ChatRecorder>(*viewModel_, *chatHistory_);
        connect(chatHistory_, &QObject::destroyed, this, [this] { recorder_.reset(); });
    }
    historyScreen_->setHistory(chatHistory_);
    historyScreen_->setRecorder(recorder_.get());
    emit chatHistoryChanged();
}

void ParlovaScreen::setHistoryControlCentre(QPointF centre) {
    if (historyControlCentre_ == centre)
        return;
    historyControlCentre_ = centre;
    emit historyControlCentreChanged();
}

void ParlovaScreen::showHistory() {
    historyScreen_->show();
}

// The chat shows as it was left; Send continues it through the normal send path.
void ParlovaScreen::openStoredChat(const QString& key) {
    if (!chatHistory_)
        return;
    chatHistory_->open(key, this, [this](const std::optional<history::StoredChat>& stored) {
        // Nothing has been changed up to here, so a chat that could not be read, or a recorder
        // that is gone, leaves the screen as it was.
        if (!stored || !recorder_)
            return;
        const std::optional<account::User>& user = account::currentUser();
        viewModel_->open(
            history::restoredChat(*stored, user ? std::optional<qint64>(user->id) : std::nullopt,
                                  viewModel_->maxToken()));
        recorder_->continueIn(*stored);
        // Pictures of a restored chat are handed to the loader here; the constructor's connection
        // serves those announced by imageMessageAdded.
        for (const chat::MessagePtr& message : viewModel_->chat()->messages)
            if (message->type() == QLatin1String("image"))
                pictures_->load(message);
        setUserInput(QString());
        setFollowingEnd(true);
        historyScreen_->hide();
        emit scrollToEndRequested();
    });
}

void ParlovaScreen::setPresenter(TextEntryPresenter* presenter) {
    if (presenter_ == presenter)
        return;
    if (presenter_) {
        // The lambdas below have readAloud_ and settingsScreen_ as receivers, so each has to be
        // disconnected by name. Otherwise an old presenter would go on calling them.
        presenter_->disconnect(readAloud_);
        presenter_->disconnect(settingsScreen_);
    }
    presenter_ = presenter;
    settingsScreen_->setTranscriber(presenter_ ? presenter_->transcriber() : nullptr);
    if (presenter_)
        connect(presenter_, &TextEntryPresenter::transcriberChanged, settingsScreen_,
                [this] { settingsScreen_->setTranscriber(presenter_->transcriber()); });
    // Dictation and the voice do not talk over each other.
    if (presenter_)
        connect(presenter_, &TextEntryPresenter::listeningChanged, readAloud_, [this] {
            // The signal comes at the end of listening too, when there is nothing to silence.
            if (presenter_->listening())
                readAloud_->stop();
        });
    emit presenterChanged();
}

bool ParlovaScreen::welcomeShown() const {
    return viewModel_->firstMessage();
}

bool ParlovaScreen::messageWaiting() const {
    return viewModel_->messageWaiting();
}

bool ParlovaScreen::answerRunning() const {
    return viewModel_->requestRunning();
}

void ParlovaScreen::send() {
    askForText(TextEntryPresenter::Input::Keyboard);
}

void ParlovaScreen::speak() {
    askForText(TextEntryPresenter::Input::Voice);
}

void ParlovaScreen::setVoice(speech::SpeechOutput* voice) {
    // The voice is kept by readAloud_ alone, so the comparison asks there.
    if (readAloud_->voice() == voice)
        return;
    readAloud_->setVoice(voice);
    emit voiceChanged();
}

void ParlovaScreen::listenForReply() {
    // present() would cancel a sheet that is already open, and without a usable dictation it would
    // bring up the keyboard unasked. Both are ruled out first.
    if (presenter_ && !presenter_->presented() && presenter_->dictationAvailable())
        askForText(TextEntryPresenter::Input::Reply);
}

void ParlovaScreen::askForText(TextEntryPresenter::Input input) {
    if (!presenter_) {
        platform::diagnostic(QStringLiteral("Controller nil"));
        return;
    }
    presenter_->present(
        this,
        [this](const std::optional<QString>& text) {
            // No value means the sheet was cancelled, and then nothing is sent.
            if (text)
                sendText(*text);
        },
        input);
}

// The view model gets both the real prompt and the words to show. They differ for the continuation
// prompt, which appears as the label, such as "Continue", while the full prompt is what is sent.
void ParlovaScreen::sendText(const QString& text) {
    setUserInput(shownPrompt(text));
    viewModel_->send(text, shownPrompt(text));
}

QString ParlovaScreen::shownPrompt(const QString& text) const {
    // Also when Retry sends the continuation again.
    return text == chat::ChatViewModel::continuationPrompt ? continueLabel() : text;
}

void ParlovaScreen::clear() {
    readAloud_->stop();
    viewModel_->reset();
    setUserInput(QString());
    // A user who had moved away in the old conversation would otherwise not see the next one
    // followed.
    setFollowingEnd(true);
    // After the views have let go of their items. glibc keeps freed pages of its heap for
    // later use; a long answer would hold them for the rest of the process.
    platform::mainQueue().postAfter(trimDelaySeconds, this, [] { malloc_trim(0); });
}

void ParlovaScreen::dismissLimitAlert() {
    setShowLimitAlert(false);
}

void ParlovaScreen::retry() {
    const QString text = viewModel_->retryUserMessage();
    // Without a prompt to repeat, a tap does nothing.
    if (text.isEmpty())
        return;
    sendText(text);
}

void ParlovaScreen::stop() {
    readAloud_->stop();
    viewModel_->stop();
}

void ParlovaScreen::continueAnswer() {
    // The offer may have been withdrawn by the time the tap arrives, for instance because a
    // request has started.
    if (!continueOffered_)
        return;
    const QString shown = continueLabel();
    setUserInput(shown);
    viewModel_->continueAnswer(shown);
}

void ParlovaScreen::viewMoved(bool atEnd) {
    setFollowingEnd(atEnd);
}

// Asks for the scroll even when the end is already followed, since setFollowingEnd() is silent
// without a change.
void ParlovaScreen::jumpToEnd() {
    setFollowingEnd(true);
    emit scrollToEndRequested();
}

void ParlovaScreen::showMessage(int row) {
    const int blockRow = blocks_->firstRowOf(row);
    if (blockRow < 0)
        return;
    // Done before the position is requested; otherwise the next growth of a running answer would
    // scroll the view back to the end.
    setFollowingEnd(false);
    emit blockPositionRequested(blockRow);
}

// Called when content changes, when the waiting mark comes or goes, and when the Continue offer
// changes, as each can alter the height of the conversation.
void ParlovaScreen::followGrowth() {
    if (followingEnd_)
        emit scrollToEndRequested();
}

void ParlovaScreen::setFollowingEnd(bool following) {
    if (followingEnd_ == following)
        return;
    followingEnd_ = following;
    emit followingEndChanged();
}

// Runs when the settings manager is set and when the welcome layout comes or goes. A budget
// changed in between reaches the view model at the next of these moments.
void ParlovaScreen::syncTokenBudget() {
    viewModel_->setMaxToken(settingsManager_ ? settingsManager_->tokenBudget()
                                             : config::SettingsManager::defaultTokenBudget);
}

void ParlovaScreen::onLayoutChanged() {
    const bool welcome = welcomeShown();
    if (welcome == lastWelcomeShown_)
        return;
    // Stored before the signals go out, so that a handler leading back here finds the new value
    // and stops. Both offers depend on the layout, so they are worked out again below.
    lastWelcomeShown_ = welcome;
    syncTokenBudget();
    emit welcomeShownChanged();
    updateRetryOffer();
    updateContinueOffer();
}

// Starting a request clears the ending, so the offer goes as soon as the prompt is sent.
void ParlovaScreen::updateRetryOffer() {
    using Ending = chat::ChatViewModel::Ending;
    const std::optional<Ending> ending = viewModel_->lastEnding();
    // An empty optional equals neither value, so a screen with no ending yet, or with a request
    // just started, makes no offer.
    const bool failed = ending == Ending::Failed || ending == Ending::Unanswered;
    setRetryOffered(failed && !welcomeShown() && !viewModel_->retryUserMessage().isEmpty());
}

void ParlovaScreen::updateContinueOffer() {
    // All three must hold: the answer was cut, no request is running and the conversation is
    // showing. The order in which the view model reports its changes therefore does not matter.
    const bool offered =
        viewModel_->continueGenerating() && !viewModel_->requestRunning() && !welcomeShown();
    if (continueOffered_ == offered)
        return;
    continueOffered_ = offered;
    emit continueOfferedChanged();
    followGrowth();
}

QString ParlovaScreen::continueLabel() const {
    return interfaceText(localizationManager_, "continue_generating", "Continue");
}

QString ParlovaScreen::failureNotice() const {
    return interfaceText(localizationManager_, "error_message", "Something went wrong.");
}

QString ParlovaScreen::limitNotice() const {
    return interfaceText(localizationManager_, "watch_limit_error_message", "Limit Reached");
}

void ParlovaScreen::setInputRowCentre(QPointF centre) {
    if (inputRowCentre_ == centre)
        return;
    inputRowCentre_ = centre;
    emit inputRowCentreChanged();
}

void ParlovaScreen::setUserInput(const QString& text) {
    if (userInput_ == text)
        return;
    userInput_ = text;
    emit userInputChanged();
}

void ParlovaScreen::setPremiumLimitReached(bool reached) {
    if (premiumLimitReached_ == reached)
        return;
    premiumLimitReached_ = reached;
    emit premiumLimitReachedChanged();
}

void ParlovaScreen::setShowLimitAlert(bool show) {
    if (showLimitAlert_ == show)
        return;
    showLimitAlert_ = show;
    // Two properties read this one flag, so both signals are needed. AnswerNotice listens to the
    // first and reads the flag back, so the flag is set before either is sent.
    emit showLimitAlertChanged();
    emit limitAlertPresentedChanged();
}

void ParlovaScreen::setRetryOffered(bool offered) {
    if (retryOffered_ == offered)
        return;
    retryOffered_ = offered;
    emit retryOfferedChanged();
}

} // namespace ui
