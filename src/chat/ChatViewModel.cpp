// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/ChatViewModel.h"

#include "account/CurrentUser.h"
#include "chat/ChatBuilders.h"
#include "platform/Diagnostics.h"
#include "platform/Scheduler.h"

#include <functional>
#include <utility>

namespace chat {

namespace {

// Runs one chat session: a prompt passes the quota check in send, handOver queues its message and
// waiting state, and requestAnswer starts the stream. The stream calls back with lines or plain
// text, which answers_ applies to the chat, and answerEnded settles how the request ended. The
// request's state lives in request_; changeRequest and applyAnswer compare it before and after a
// change, so that signals go out only for what differs. Work put on the main queue runs in the
// order it was posted, and handOver relies on that.
constexpr double followUpDelaySeconds = 1.0;

// Null entries are skipped, and the result is empty without a chat or an assistant message.
// requestAnswer passes it on as the prompt's first answer, which promptFields sends only for a
// chat without an id.
QString firstAssistantText(const std::optional<Chat>& chat) {
    if (chat)
        for (const MessagePtr& message : chat->messages)
            if (message && message->writer() == assistantWriter)
                return message->message();
    return {};
}

} // namespace

ChatViewModel::ChatViewModel(QObject* parent)
    : ChatViewModel(platform::systemPathMonitor(), parent) {}

ChatViewModel::ChatViewModel(std::unique_ptr<platform::PathMonitor> pathMonitor, QObject* parent)
    : QObject(parent), pathMonitor_(std::move(pathMonitor)) {
    // While applyAnswer runs, a change of the chat is only noted in chatTouched_ and announced
    // once afterwards; at other times it is announced at once.
    connect(&currentChat_, &CurrentChat::changed, this, [this] {
        if (applying_)
            chatTouched_ = true;
        else
            emit chatChanged();
    });
    // freshChat runs when the queue gets to it, so a token limit set right after construction
    // still goes into the first chat.
    onMainQueue([this] { currentChat_.replace(freshChat()); });
    startConnectivityMonitor();
}

ChatViewModel::~ChatViewModel() = default;

void ChatViewModel::setMaxToken(qint64 maxToken) {
    assign(maxToken_, maxToken, &ChatViewModel::maxTokenChanged);
}

void ChatViewModel::setFirstMessage(bool firstMessage) {
    assign(firstMessage_, firstMessage, &ChatViewModel::firstMessageChanged);
}

void ChatViewModel::setLoading(bool loading) {
    assign(loading_, loading, &ChatViewModel::loadingChanged);
}

void ChatViewModel::setRetryMessage(bool retryMessage) {
    assign(retryMessage_, retryMessage, &ChatViewModel::retryMessageChanged);
}

void ChatViewModel::setRetryUserMessage(const QString& retryUserMessage) {
    assign(retryUserMessage_, retryUserMessage, &ChatViewModel::retryUserMessageChanged);
}

void ChatViewModel::setHasFile(bool hasFile) {
    // The phase depends on hasFile_ as well as on request_: a request awaiting its answer can go
    // from Waiting to SearchingFiles here, without any change to request_ that would announce it.
    const Phase phaseBefore = phase();
    assign(hasFile_, hasFile, &ChatViewModel::hasFileChanged);
    if (phase() != phaseBefore)
        emit phaseChanged();
}

void ChatViewModel::setSpeaking(bool speaking) {
    assign(isSpeaking_, speaking, &ChatViewModel::isSpeakingChanged);
}

ChatViewModel::Phase ChatViewModel::phase() const {
    // The flags count only while a request runs; any left up after its end do not show in the
    // phase.
    if (!request_.running)
        return Phase::Idle;
    // Where steps overlap, the first that applies below names the phase.
    const AnswerFlags& answer = request_.answer;
    if (answer.generatingImage)
        return Phase::GeneratingImage;
    if (answer.searchingWeb)
        return Phase::SearchingWeb;
    // A percentage below zero means no preparation, while 0 already counts as preparing. With
    // awaitingAnswer, thinking and hasFile_ all true and the percentage at -1, the phase is
    // SearchingFiles, because Thinking is tested later.
    if (answer.awaitingAnswer && answer.preparingPercent >= 0)
        return Phase::PreparingModel;
    if (answer.awaitingAnswer && hasFile_)
        return Phase::SearchingFiles;
    if (answer.thinking)
        return Phase::Thinking;
    if (answer.awaitingAnswer)
        return Phase::Waiting;
    return Phase::Answering;
}

// The copy and the old phase must be taken before the change runs. Signals follow only after the
// whole change, so a listener does not see half of it.
template <class Change> void ChatViewModel::changeRequest(Change change) {
    const RequestState before = request_;
    const Phase phaseBefore = phase();
    change(request_);
    announceRequestChanges(before, phaseBefore);
}

// A flag with its own signal needs a row in one of the tables. The answer's shown, failed,
// eventSeen and finalEvent have none and change silently; they serve to judge the ending.
void ChatViewModel::announceRequestChanges(const RequestState& before, Phase phaseBefore) {
    static constexpr std::pair<bool RequestState::*, void (ChatViewModel::*)()> flags[] = {
        {&RequestState::running, &ChatViewModel::requestRunningChanged},
        {&RequestState::fetching, &ChatViewModel::isFetchingChanged},
        {&RequestState::awaitingBytes, &ChatViewModel::messageWaitingChanged},
    };
    static constexpr std::pair<bool AnswerFlags::*, void (ChatViewModel::*)()> answerFlags[] = {
        {&AnswerFlags::awaitingAnswer, &ChatViewModel::responseWaitingChanged},
        {&AnswerFlags::thinking, &ChatViewModel::loadingThinkingChanged},
        {&AnswerFlags::searchingWeb, &ChatViewModel::loadingSearchChanged},
        {&AnswerFlags::generatingImage, &ChatViewModel::loadingImageChanged},
    };
    for (const auto& [flag, changed] : flags)
        if (before.*flag != request_.*flag)
            emit(this->*changed)();
    for (const auto& [flag, changed] : answerFlags)
        if (before.answer.*flag != request_.answer.*flag)
            emit(this->*changed)();
    if (before.ending != request_.ending)
        emit lastEndingChanged();
    if (before.answer.preparingPercent != request_.answer.preparingPercent)
        emit preparingPercentChanged();
    if (phase() != phaseBefore)
        emit phaseChanged();
}

void ChatViewModel::reset() {
    // The running answer belongs to the chat being left: it ends under its own serial, and
    // nothing it still delivers applies.
    stream_.clear();
    currentChat_.replace(freshChat());
    // No state of the chat left behind: its failure, its prompt to retry, its waiting.
    announce(answers_.restart());
    changeRequest([](RequestState& r) { r = RequestState(); });
    setRetryMessage(false);
    setRetryUserMessage(QString());
    setLoading(false);
    setFirstMessage(true);
}

void ChatViewModel::open(Chat chat) {
    // Must come first: it puts in a fresh chat and sets firstMessage to true, and the lines below
    // replace both.
    reset();
    currentChat_.replace(std::move(chat));
    announce(answers_.adoptChat());
    setFirstMessage(false);
}

void ChatViewModel::beginLoadingHistory() {
    assign(loadingHistory_, true, &ChatViewModel::loadingHistoryChanged);
}

void ChatViewModel::setHistory(QList<Chat> history) {
    history_ = std::move(history);
    // The list is announced before the two flags, so a listener that waits for historyLoaded finds
    // the new list in place.
    emit historyChanged();
    assign(loadingHistory_, false, &ChatViewModel::loadingHistoryChanged);
    assign(historyLoaded_, true, &ChatViewModel::historyLoadedChanged);
}

void ChatViewModel::stop() {
    if (!request_.running)
        return;
    // Pieces already queued belong to the stopped answer.
    const bool transportRunning = stream_.isRunning();
    // Whether the transport runs has to be read before this call stops it. If it was running, its
    // end still comes through endRequest, which takes down running and emits requestEnded, so this
    // method leaves both alone.
    stream_.cancel();
    setLoading(false);
    changeRequest([transportRunning](RequestState& r) {
        // The waiting and step flags fall at once, so the views stop showing work even while
        // running stays true until the end arrives.
        r.awaitingBytes = r.answer.awaitingAnswer = false;
        r.answer.thinking = r.answer.searchingWeb = r.answer.generatingImage = false;
        // The transport had ended already; its queued end now belongs to the stopped answer.
        if (!transportRunning) {
            r.running = false;
            r.ending = Ending::Cancelled;
        }
    });
    if (!transportRunning)
        emit requestEnded(Ending::Cancelled);
}

void ChatViewModel::send(const QString& text, const QString& shown) {
    if (!limitManager_)
        return;
    // Nothing of the prompt is applied until the check answers; a refusal leaves the chat and
    // firstMessage as they were.
    limitManager_->checkLimits(this, [this, text, shown](const limits::LimitCheck& check) {
        emit chatLimitChecked(check.gpt4PremiumBlocked);
        if (check.gpt4PremiumBlocked) {
            emit sendRefused();
            return;
        }
        setFirstMessage(false);
        // `text` goes to the service and `shown` into the chat; continueAnswer uses this to send
        // its fixed prompt under other words. An empty text sends nothing, but firstMessage is
        // still cleared and the limits are checked again.
        if (!text.isEmpty())
            handOver(text, shown.isEmpty() ? text : shown);
        // handOver has recorded a use by now, so this second check reports the quotas with the new
        // prompt counted.
        if (limitManager_)
            limitManager_->checkLimits(this, [this](const limits::LimitCheck& after) {
                emit chatLimitChecked(after.gpt4PremiumBlocked);
            });
    });
}

void ChatViewModel::continueAnswer(const QString& shown) {
    send(continuationPrompt.toString(), shown);
}

// The request starts at once; the message, its number and the wait follow on the main queue,
// ahead of anything the answer brings.
void ChatViewModel::handOver(const QString& text, const QString& shown) {
    emit promptAccepted();
    // Must be queued before refreshCurrentMessageId, so that the user's message is in the chat
    // when the answer gets its number.
    onMainQueue([this, shown] { addUserMessage(shown); });
    setRetryUserMessage(text);
    // Without a connection the retry offer shows at once, before the transport reports an error;
    // the request is started all the same.
    setRetryMessage(!internetConnection_);
    onMainQueue([this] { refreshCurrentMessageId(); });
    onMainQueue([this] { beginAwaitingResponse(0, true); });
    // Every prompt handed over counts as one chat use, so the quotas take effect.
    limitManager_->recordUse(limits::LimitManager::Usage::Chat);
    // Runs before the three queued tasks, so the prompt is built from the chat without the new
    // user message, and running is already true when the waiting flags go up.
    requestAnswer(text);
}

void ChatViewModel::addUserMessage(const QString& text) {
    // Without a chat the message is dropped; otherwise userMessage numbers it after the chat's
    // last one.
    if (currentChat_.exists())
        currentChat_.append(userMessage(chat(), text));
}

void ChatViewModel::refreshCurrentMessageId() {
    answers_.numberNextAnswer();
}

void ChatViewModel::beginAwaitingResponse(qint64 thinking, bool suppressThinking) {
    // Only a `thinking` of exactly 1, with no suppression, loading or web search, shows the
    // thinking view. handOver passes 0 and true, so its prompts start with the flag down.
    const bool thinkingVisible =
        !loading_ && !request_.answer.searchingWeb && thinking == 1 && !suppressThinking;
    changeRequest([thinkingVisible](RequestState& r) {
        r.answer.awaitingAnswer = r.awaitingBytes = true;
        r.answer.thinking = thinkingVisible;
    });
}

void ChatViewModel::requestAnswer(const QString& text) {
    // A chat without an id makes buildChatRequest open a new one at the service; with an id the
    // prompt continues it.
    const std::optional<Chat>& current = chat();
    const Prompt prompt{text, current ? current->id : std::nullopt, maxToken_,
                        firstAssistantText(current)};
    prepareForRequest();
    if (const std::optional<ChatRequest> request = buildChatRequest(prompt))
        stream_.start(*request);
}

void ChatViewModel::prepareForRequest() {
    // Comes before the state is set up, so the end of an earlier request arrives as not current
    // and endRequest leaves the new state alone.
    stream_.clear();
    announce(answers_.requestStarts());
    changeRequest([](RequestState& r) {
        r.running = true;
        r.ending.reset();
        // endRequest judges the ending by these flags; one left over from the last answer would
        // give this request a wrong ending.
        r.answer.shown = r.answer.failed = r.answer.eventSeen = r.answer.finalEvent = false;
    });
}

void ChatViewModel::answerBytesArrived() {
    // Comes with each delivery, but once the flag is down nothing more is queued. Deliveries that
    // arrive before the queued task has run may queue it again, which changes nothing further.
    if (request_.awaitingBytes)
        onMainQueue([this] { changeRequest([](RequestState& r) { r.awaitingBytes = false; }); });
}

void ChatViewModel::answerStatus(int status) {
    emit responseStatusReceived(status);
}

void ChatViewModel::answerText(const QString& text) {
    appendToLastMessage(text, assistantWriter);
}

void ChatViewModel::appendToLastMessage(const QString& text, const QString& writer) {
    applyAnswer([&](AnswerFlags& flags) { return answers_.applyPlainText(text, writer, flags); });
}

void ChatViewModel::addImageMessage(const QString& imageData) {
    applyAnswer([&](AnswerFlags& flags) { return answers_.addImage(imageData, flags); });
}

void ChatViewModel::answerStillFetching() {
    changeRequest([](RequestState& r) { r.fetching = true; });
}

// The order matters: applyTransportEnd marks a refused request as failed, and endRequest then
// reads that mark to choose the ending.
void ChatViewModel::answerEnded(const AnswerStream::End& end) {
    applyTransportEnd(end);
    endRequest(end);
}

void ChatViewModel::applyTransportEnd(const AnswerStream::End& end) {
    changeRequest([](RequestState& r) { r.fetching = false; });
    setRetryMessage(false);
    const std::optional<platform::TransportError>& error = end.error;
    // A cancelled request shows no error in the chat and offers no retry.
    if (error && error->code == platform::cancelledErrorCode)
        return;
    if (!error) {
        if (end.refused) {
            // request_ describes the latest request, so the refusal of an earlier one must not
            // mark it as failed.
            if (end.current)
                request_.answer.failed = true;
            applyFailure();
        }
        return;
    }
    // The domain is compared too, because an error code has a meaning only within its domain. A
    // lost connection or a timeout offers a retry in place of an error message, though endRequest
    // still records the ending as Failed.
    const bool retryable = error->domain == platform::urlLoadingErrorDomain() &&
                           (error->code == platform::notConnectedErrorCode ||
                            error->code == platform::timedOutErrorCode);
    if (retryable) {
        // The user cannot see this failure, so the loading view must not turn for ever.
        setRetryMessage(true);
        changeRequest([](RequestState& r) { r.awaitingBytes = false; });
        return;
    }
    applyFailure();
}

void ChatViewModel::applyFailure() {
    announce(answers_.fail());
    setLoading(false);
    changeRequest(
        [](RequestState& r) { r.fetching = r.answer.generatingImage = r.awaitingBytes = false; });
}

void ChatViewModel::answerLineTooLong() {
    // The shift turns bytes into MiB: 8,388,608 >> 20 is 8.
    platform::diagnostic(QStringLiteral("The answer sent a line without an end longer than %1 "
                                        "MiB; the request was stopped.")
                             .arg(StreamDecoder::defaultLineLimit >> 20));
    // Stopping the transport ends the request as cancelled, and applyTransportEnd returns early
    // for that. This mark makes endRequest report Failed, since it looks at failed before
    // cancelled.
    request_.answer.failed = true;
    stream_.stopTransport();
}

void ChatViewModel::endRequest(const AnswerStream::End& end) {
    const std::optional<platform::TransportError>& error = end.error;
    const bool cancelled = error && error->code == platform::cancelledErrorCode;
    // Reset or replaced since: what this request brought no longer shows, and the state is
    // the later request's.
    if (!end.current) {
        // A request that was replaced while running still reports its cancellation; one that ended
        // in another way ends here without a signal.
        if (cancelled)
            emit requestEnded(Ending::Cancelled);
        return;
    }
    const AnswerFlags& answer = request_.answer;
    const bool cutOff = answer.cutOff();
    // The first match wins. A cancelled request is Cancelled even if part of its answer showed,
    // and an answer that showed nothing is Unanswered even if it was also cut off.
    const Ending ending = answer.failed || (error && !cancelled) ? Ending::Failed
                          : cancelled                            ? Ending::Cancelled
                          : !answer.shown                        ? Ending::Unanswered
                          : cutOff                               ? Ending::Failed
                                                                 : Ending::Answered;
    // Written only when the missing last event is the sole reason for the failure.
    if (ending == Ending::Failed && cutOff && !answer.failed && !error)
        platform::diagnostic(QStringLiteral("The answer ended before its last event."));
    // The state is settled before requestEnded goes out, so a listener finds running false and the
    // ending set.
    changeRequest([ending](RequestState& r) {
        r.running = false;
        r.ending = ending;
        // Nothing to read and nothing failed: the loading view must not turn for ever.
        if (ending == Ending::Unanswered)
            r.answer.thinking = r.answer.awaitingAnswer = r.awaitingBytes = false;
    });
    emit requestEnded(ending);
}

void ChatViewModel::answerLine(const QString& line) {
    applyAnswer([&](AnswerFlags& flags) { return answers_.applyLine(line, flags); });
}

// Every field the event changed, the chat's too, is announced once the whole event applied.
template <class Apply> void ChatViewModel::applyAnswer(Apply apply) {
    const RequestState before = request_;
    const Phase phaseBefore = phase();
    const bool loadingBefore = loading_;
    applying_ = true;
    const AnswerEvents::Applied applied = apply(request_.answer);
    applying_ = false;
    // An answer can end the loading state but not begin it.
    loading_ = loading_ && !applied.loadingEnded;
    // The mark is cleared before the signal, so a listener that changes the chat again has that
    // change announced by itself.
    if (std::exchange(chatTouched_, false))
        emit chatChanged();
    announce(applied.changed);
    if (loading_ != loadingBefore)
        emit loadingChanged();
    announceRequestChanges(before, phaseBefore);
    // Comes after the signals above, so whoever receives imageMessageAdded has already been told
    // of the changed chat.
    if (applied.image)
        takeImage(applied.image);
    if (applied.textJoined)
        scheduleAnalysisCheck();
}

void ChatViewModel::announce(AnswerEvents::Fields changed) {
    using Field = AnswerEvents::Field;
    // A field without a row here would change without a signal. One event can carry several
    // fields, and each of them is announced.
    static constexpr std::pair<Field, void (ChatViewModel::*)()> notifiers[] = {
        {Field::chatTitle, &ChatViewModel::chatTitleChanged},
        {Field::chatInitialized, &ChatViewModel::chatInitializedChanged},
        {Field::continueGenerating, &ChatViewModel::continueGeneratingChanged},
        {Field::error, &ChatViewModel::errorChanged},
        {Field::messageCompleted, &ChatViewModel::messageCompletedChanged},
        {Field::thinkingMessage, &ChatViewModel::thinkingMessageChanged},
        {Field::thinkingTotalMessage, &ChatViewModel::thinkingTotalMessageChanged},
        {Field::thinkingStatus, &ChatViewModel::thinkingStatusChanged},
        {Field::thinkingPartStatus, &ChatViewModel::thinkingPartStatusChanged},
        {Field::thinkingDuration, &ChatViewModel::thinkingDurationChanged},
        {Field::thinkingNum, &ChatViewModel::thinkingNumChanged},
    };
    if (!changed)
        return;
    for (const auto& [field, notify] : notifiers)
        if (changed.testFlag(field))
            emit(this->*notify)();
}

// One check waits at a time, so an answer of a hundred thousand pieces does not hold a timer
// for each; pieces that came while it waited are checked a second after it.
void ChatViewModel::scheduleAnalysisCheck() {
    // Pieces at 0.0, 0.4 and 0.9 s share the check at 1.0 s; the last two mark it WaitingWithMore,
    // so one more check follows at 2.0 s and then none.
    if (analysisCheck_ != AnalysisCheck::None) {
        analysisCheck_ = AnalysisCheck::WaitingWithMore;
        return;
    }
    analysisCheck_ = AnalysisCheck::Waiting;
    onMainQueueAfter(followUpDelaySeconds, [this] {
        const bool more = analysisCheck_ == AnalysisCheck::WaitingWithMore;
        // Must go back to None before the call below; otherwise that call would only mark
        // WaitingWithMore, and no timer would be left to clear it.
        analysisCheck_ = AnalysisCheck::None;
        // hasFile_ is read when the check runs, not when the text came.
        if (hasFile_)
            assign(analysisFinished_, true, &ChatViewModel::analysisFinishedChanged);
        if (more)
            scheduleAnalysisCheck();
    });
}

// Each image message that joined the chat counts as one image generation.
void ChatViewModel::takeImage(const MessagePtr& message) {
    // Without a limit manager the image is not counted but still announced.
    if (limitManager_)
        limitManager_->recordUse(limits::LimitManager::Usage::ImageGeneration);
    emit imageMessageAdded(message);
}

void ChatViewModel::onMainQueue(std::function<void()> task) {
    platform::mainQueue().post(this, std::move(task));
}

void ChatViewModel::onMainQueueAfter(double seconds, std::function<void()> task) {
    platform::mainQueue().postAfter(seconds, this, std::move(task));
}

void ChatViewModel::startConnectivityMonitor() {
    // The monitor is this session's own and stops with it, so its reports find it alive.
    pathMonitor_->start([this](bool satisfied) {
        // The report is carried over to the main queue, so internetConnection_ and its signal
        // change there.
        onMainQueue([this, satisfied] {
            assign(internetConnection_, satisfied, &ChatViewModel::internetConnectionChanged);
        });
    });
}

Chat ChatViewModel::freshChat() const {
    // User and token limit are read at each call, so a chat made after a sign-in carries that
    // user's id; with nobody signed in it has no user.
    const std::optional<account::User>& user = account::currentUser();
    return newChat(user ? std::optional<qint64>(user->id) : std::nullopt, maxToken_);
}

} // namespace chat
