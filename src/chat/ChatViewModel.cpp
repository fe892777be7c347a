// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/ChatViewModel.h"

#include "account/AnswerLog.h"
#include "account/AuthToken.h"
#include "account/CurrentUser.h"
#include "chat/ChatBuilders.h"
#include "chat/DecimalInteger.h"
#include "platform/Diagnostics.h"
#include "platform/Scheduler.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace chat {

namespace {

const QString assistantWriter = QStringLiteral("assistant");
const QString summaryWriter = QStringLiteral("summary");
const QString defaultTitle = QStringLiteral("Parlova AI");
const QString stepSeparator = QStringLiteral("<br><br><br>");
constexpr double followUpDelaySeconds = 1.0;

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
    connect(&currentChat_, &CurrentChat::changed, this, &ChatViewModel::chatChanged);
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
    const Phase phaseBefore = phase();
    assign(hasFile_, hasFile, &ChatViewModel::hasFileChanged);
    if (phase() != phaseBefore)
        emit phaseChanged();
}

void ChatViewModel::setSpeaking(bool speaking) {
    assign(isSpeaking_, speaking, &ChatViewModel::isSpeakingChanged);
}

ChatViewModel::Phase ChatViewModel::phase() const {
    if (!request_.running)
        return Phase::Idle;
    // Where steps overlap, the first that applies below names the phase.
    if (request_.generatingImage)
        return Phase::GeneratingImage;
    if (request_.searchingWeb)
        return Phase::SearchingWeb;
    if (request_.awaitingAnswer && request_.preparingPercent >= 0)
        return Phase::PreparingModel;
    if (request_.awaitingAnswer && hasFile_)
        return Phase::SearchingFiles;
    if (request_.thinking)
        return Phase::Thinking;
    if (request_.awaitingAnswer)
        return Phase::Waiting;
    return Phase::Answering;
}

template <class Change> void ChatViewModel::changeRequest(Change change) {
    const RequestState before = request_;
    const Phase phaseBefore = phase();
    change(request_);
    announceRequestChanges(before, phaseBefore);
}

void ChatViewModel::announceRequestChanges(const RequestState& before, Phase phaseBefore) {
    static constexpr std::pair<bool RequestState::*, void (ChatViewModel::*)()> flags[] = {
        {&RequestState::running, &ChatViewModel::requestRunningChanged},
        {&RequestState::fetching, &ChatViewModel::isFetchingChanged},
        {&RequestState::awaitingBytes, &ChatViewModel::messageWaitingChanged},
        {&RequestState::awaitingAnswer, &ChatViewModel::responseWaitingChanged},
        {&RequestState::thinking, &ChatViewModel::loadingThinkingChanged},
        {&RequestState::searchingWeb, &ChatViewModel::loadingSearchChanged},
        {&RequestState::generatingImage, &ChatViewModel::loadingImageChanged},
    };
    for (const auto& [flag, changed] : flags)
        if (before.*flag != request_.*flag)
            emit(this->*changed)();
    if (before.ending != request_.ending)
        emit lastEndingChanged();
    if (before.preparingPercent != request_.preparingPercent)
        emit preparingPercentChanged();
    if (phase() != phaseBefore)
        emit phaseChanged();
}

void ChatViewModel::reset() {
    // The running answer belongs to the chat being left: it ends under its own serial, and
    // nothing it still delivers applies.
    stream_.clear();
    currentChat_.replace(freshChat());
    currentMessageId_ = 1;
    assign(chatTitle_, defaultTitle, &ChatViewModel::chatTitleChanged);
    assign(continueGenerating_, false, &ChatViewModel::continueGeneratingChanged);
    // No state of the chat left behind: its failure, its prompt to retry, its waiting.
    changeRequest([](RequestState& r) { r = RequestState(); });
    assign(error_, false, &ChatViewModel::errorChanged);
    setRetryMessage(false);
    setRetryUserMessage(QString());
    assign(messageCompleted_, false, &ChatViewModel::messageCompletedChanged);
    assign(thinkingStatus_, false, &ChatViewModel::thinkingStatusChanged);
    assign(thinkingPartStatus_, false, &ChatViewModel::thinkingPartStatusChanged);
    assign(thinkingNum_, qint64(1), &ChatViewModel::thinkingNumChanged);
    isThinkingContinue_ = false;
    setLoading(false);
    assign(thinkingMessage_, QString(), &ChatViewModel::thinkingMessageChanged);
    assign(thinkingTotalMessage_, QString(), &ChatViewModel::thinkingTotalMessageChanged);
    assign(thinkingDuration_, QString(), &ChatViewModel::thinkingDurationChanged);
    assign(chatInitialized_, false, &ChatViewModel::chatInitializedChanged);
    setFirstMessage(true);
}

void ChatViewModel::open(Chat chat) {
    reset();
    const QString title = chat.name.value_or(defaultTitle);
    const bool numbered = chat.id.has_value();
    currentChat_.replace(std::move(chat));
    currentMessageId_ = nextMessageNumber(this->chat());
    assign(chatTitle_, title, &ChatViewModel::chatTitleChanged);
    assign(chatInitialized_, numbered, &ChatViewModel::chatInitializedChanged);
    setFirstMessage(false);
}

void ChatViewModel::beginLoadingHistory() {
    assign(loadingHistory_, true, &ChatViewModel::loadingHistoryChanged);
}

void ChatViewModel::setHistory(QList<Chat> history) {
    history_ = std::move(history);
    emit historyChanged();
    assign(loadingHistory_, false, &ChatViewModel::loadingHistoryChanged);
    if (!historyLoaded_) {
        historyLoaded_ = true;
        emit historyLoadedChanged();
    }
}

void ChatViewModel::stop() {
    if (!request_.running)
        return;
    // Pieces already queued belong to the stopped answer.
    const bool transportRunning = stream_.isRunning();
    stream_.cancel();
    setLoading(false);
    changeRequest([transportRunning](RequestState& r) {
        r.awaitingBytes = r.awaitingAnswer = false;
        r.thinking = r.searchingWeb = r.generatingImage = false;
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
    limitManager_->checkLimits(this, [this, text, shown](const limits::LimitCheck& check) {
        emit chatLimitChecked(check.gpt4PremiumBlocked);
        if (check.gpt4PremiumBlocked) {
            emit sendRefused();
            return;
        }
        setFirstMessage(false);
        if (!text.isEmpty())
            handOver(text, shown.isEmpty() ? text : shown);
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
    onMainQueue([this, shown] { addUserMessage(shown); });
    setRetryUserMessage(text);
    setRetryMessage(!internetConnection_);
    onMainQueue([this] { refreshCurrentMessageId(); });
    onMainQueue([this] { beginAwaitingResponse(0, true); });
    // Every prompt handed over counts as one chat use, so the quotas take effect.
    limitManager_->recordUse(limits::LimitManager::Usage::Chat);
    requestAnswer(text);
}

void ChatViewModel::addUserMessage(const QString& text) {
    if (currentChat_.exists())
        currentChat_.append(userMessage(chat(), text));
}

void ChatViewModel::refreshCurrentMessageId() {
    currentMessageId_ = nextMessageNumber(chat());
}

void ChatViewModel::beginAwaitingResponse(qint64 thinking, bool suppressThinking) {
    const bool thinkingVisible =
        !loading_ && !request_.searchingWeb && thinking == 1 && !suppressThinking;
    changeRequest([thinkingVisible](RequestState& r) {
        r.awaitingAnswer = r.awaitingBytes = true;
        r.thinking = thinkingVisible;
    });
}

void ChatViewModel::requestAnswer(const QString& text) {
    const std::optional<Chat>& current = chat();
    const Prompt prompt{text, current ? current->id : std::nullopt, maxToken_,
                        firstAssistantText(current)};
    prepareForRequest();
    if (const std::optional<ChatRequest> request = buildChatRequest(prompt))
        stream_.start(*request);
}

void ChatViewModel::prepareForRequest() {
    stream_.clear();
    // A cut answer is continued by the next request, or left behind by it.
    assign(continueGenerating_, false, &ChatViewModel::continueGeneratingChanged);
    changeRequest([](RequestState& r) {
        r.running = true;
        r.ending.reset();
        r.answerShown = r.answerFailed = r.eventSeen = r.finalEvent = false;
    });
}

void ChatViewModel::answerBytesArrived() {
    if (request_.awaitingBytes)
        onMainQueue([this] { changeRequest([](RequestState& r) { r.awaitingBytes = false; }); });
}

void ChatViewModel::answerStatus(int status) {
    emit responseStatusReceived(status);
}

void ChatViewModel::answerText(const QString& text) {
    appendToLastMessage(text, assistantWriter);
}

void ChatViewModel::answerStillFetching() {
    changeRequest([](RequestState& r) { r.fetching = true; });
}

void ChatViewModel::answerEnded(const AnswerStream::End& end) {
    applyTransportEnd(end);
    endRequest(end);
}

void ChatViewModel::applyTransportEnd(const AnswerStream::End& end) {
    changeRequest([](RequestState& r) { r.fetching = false; });
    setRetryMessage(false);
    const std::optional<platform::TransportError>& error = end.error;
    if (error && error->code == platform::cancelledErrorCode)
        return;
    if (!error) {
        if (end.refused) {
            if (end.current)
                request_.answerFailed = true;
            applyFailure();
        }
        return;
    }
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
    assign(error_, true, &ChatViewModel::errorChanged);
    setLoading(false);
    changeRequest(
        [](RequestState& r) { r.fetching = r.generatingImage = r.awaitingBytes = false; });
}

void ChatViewModel::answerLineTooLong() {
    platform::diagnostic(QStringLiteral("The answer sent a line without an end longer than %1 "
                                        "MiB; the request was stopped.")
                             .arg(StreamDecoder::defaultLineLimit >> 20));
    request_.answerFailed = true;
    stream_.stopTransport();
}

void ChatViewModel::endRequest(const AnswerStream::End& end) {
    const std::optional<platform::TransportError>& error = end.error;
    const bool cancelled = error && error->code == platform::cancelledErrorCode;
    // Reset or replaced since: what this request brought no longer shows, and the state is
    // the later request's.
    if (!end.current) {
        if (cancelled)
            emit requestEnded(Ending::Cancelled);
        return;
    }
    // An event stream that ended before its closing event was cut off, however cleanly.
    const bool cutOff = request_.eventSeen && !request_.finalEvent;
    const Ending ending = request_.answerFailed || (error && !cancelled) ? Ending::Failed
                          : cancelled                                    ? Ending::Cancelled
                          : !request_.answerShown                        ? Ending::Unanswered
                          : cutOff                                       ? Ending::Failed
                                                                         : Ending::Answered;
    if (ending == Ending::Failed && cutOff && !request_.answerFailed && !error)
        platform::diagnostic(QStringLiteral("The answer ended before its last event."));
    changeRequest([ending](RequestState& r) {
        r.running = false;
        r.ending = ending;
        // Nothing to read and nothing failed: the loading view must not turn for ever.
        if (ending == Ending::Unanswered)
            r.thinking = r.awaitingAnswer = r.awaitingBytes = false;
    });
    emit requestEnded(ending);
}

void ChatViewModel::answerLine(const QString& line) {
    request_.eventSeen = true;
    if (const std::optional<SSEEvent> event = SSEEvent::fromStreamLine(line))
        apply(*event);
}

void ChatViewModel::apply(const SSEEvent& event) {
    switch (event.type()) {
    case SSEEventType::chatId:
        if (const std::optional<qint64> id = event.intValue()) {
            currentChat_.setId(*id);
            assign(chatInitialized_, true, &ChatViewModel::chatInitializedChanged);
            isThinkingContinue_ = false;
            assign(thinkingNum_, qint64(1), &ChatViewModel::thinkingNumChanged);
        }
        break;
    case SSEEventType::title:
        if (const std::optional<QString> title = event.stringValue()) {
            currentChat_.setName(*title);
            assign(chatTitle_, *title, &ChatViewModel::chatTitleChanged);
        }
        break;
    case SSEEventType::content:
        if (const std::optional<QString> text = event.stringValue(); text && !text->isEmpty())
            applyContent(*text);
        break;
    case SSEEventType::thinkingStart:
        assign(thinkingStatus_, true, &ChatViewModel::thinkingStatusChanged);
        assign(thinkingTotalMessage_, QString(), &ChatViewModel::thinkingTotalMessageChanged);
        changeRequest([](RequestState& r) {
            r.awaitingAnswer = r.generatingImage = false;
            r.thinking = true;
        });
        break;
    case SSEEventType::thinkingEnd:
        applyThinkingEnd();
        break;
    case SSEEventType::thinkingSummary:
        if (const std::optional<QString> text = event.stringValue(); text && !text->isEmpty()) {
            thinkingMessage_ += *text;
            emit thinkingMessageChanged();
        }
        break;
    case SSEEventType::thinkingPartStart:
        assign(thinkingPartStatus_, true, &ChatViewModel::thinkingPartStatusChanged);
        break;
    case SSEEventType::thinkingPartEnd:
        applyThinkingPartEnd();
        break;
    case SSEEventType::thinkingDuration:
        if (const std::optional<qint64> seconds = event.intValue())
            assign(thinkingDuration_, QString::number(*seconds),
                   &ChatViewModel::thinkingDurationChanged);
        break;
    case SSEEventType::webSearchStart:
        setLoading(false);
        changeRequest([](RequestState& r) {
            r.awaitingAnswer = r.generatingImage = false;
            r.searchingWeb = true;
        });
        break;
    case SSEEventType::webSearchEnd:
        changeRequest([](RequestState& r) { r.searchingWeb = false; });
        break;
    case SSEEventType::sources:
        if (const std::optional<QString> text = event.stringValue(); text && !text->isEmpty())
            applySources(*text);
        break;
    case SSEEventType::url:
    case SSEEventType::imageGenerateEnd:
        if (const std::optional<QString> image = event.stringValue())
            addImageMessage(*image);
        break;
    case SSEEventType::imageGenerateStart:
        setLoading(false);
        changeRequest([](RequestState& r) {
            r.awaitingAnswer = r.thinking = false;
            r.generatingImage = true;
        });
        break;
    case SSEEventType::error:
        request_.answerFailed = true;
        assign(error_, true, &ChatViewModel::errorChanged);
        break;
    case SSEEventType::finishReason:
        if (event.stringValue() == QStringLiteral("length"))
            assign(continueGenerating_, true, &ChatViewModel::continueGeneratingChanged);
        break;
    case SSEEventType::messageId:
        request_.finalEvent = true;
        if (const std::optional<qint64> id = event.intValue())
            applyMessageId(*id);
        break;
    case SSEEventType::modelPreparing:
        if (const std::optional<qint64> value = event.intValue())
            changeRequest([percent = int(std::clamp<qint64>(*value, 0, 100))](RequestState& r) {
                r.preparingPercent = percent;
            });
        break;
    case SSEEventType::imageGenerationPart:
    case SSEEventType::summaryMessageId:
    case SSEEventType::unknown:
        break;
    }
}

void ChatViewModel::applyContent(const QString& text) {
    appendToCurrentMessage(text, assistantWriter);
    changeRequest(
        [](RequestState& r) { r.generatingImage = r.thinking = r.awaitingAnswer = false; });
    scheduleAnalysisCheck();
}

void ChatViewModel::applySources(const QString& text) {
    appendToCurrentMessage(text, assistantWriter);
    // Sources alone do not end the wait for the answer.
    changeRequest([](RequestState& r) { r.generatingImage = r.thinking = false; });
    scheduleAnalysisCheck();
}

// One check waits at a time, so an answer of a hundred thousand pieces does not hold a timer
// for each; pieces that came while it waited are checked a second after it.
void ChatViewModel::scheduleAnalysisCheck() {
    if (analysisCheck_ != AnalysisCheck::None) {
        analysisCheck_ = AnalysisCheck::WaitingWithMore;
        return;
    }
    analysisCheck_ = AnalysisCheck::Waiting;
    onMainQueueAfter(followUpDelaySeconds, [this] {
        const bool more = analysisCheck_ == AnalysisCheck::WaitingWithMore;
        analysisCheck_ = AnalysisCheck::None;
        if (hasFile_)
            assign(analysisFinished_, true, &ChatViewModel::analysisFinishedChanged);
        if (more)
            scheduleAnalysisCheck();
    });
}

void ChatViewModel::applyThinkingPartEnd() {
    assign(thinkingPartStatus_, false, &ChatViewModel::thinkingPartStatusChanged);
    if (thinkingMessage_.isEmpty())
        return;
    if (!thinkingTotalMessage_.isEmpty())
        thinkingTotalMessage_ += stepSeparator;
    thinkingTotalMessage_ += thinkingMessage_;
    emit thinkingTotalMessageChanged();
    assign(thinkingMessage_, QString(), &ChatViewModel::thinkingMessageChanged);
    assign(thinkingNum_, thinkingNum_ + 1, &ChatViewModel::thinkingNumChanged);
}

void ChatViewModel::applyMessageId(qint64 id) {
    if (!currentChat_.exists())
        return;
    const qsizetype row = currentChat_.firstRow(currentMessageId_, assistantWriter);
    if (row < 0)
        return;
    currentChat_.renumber(row, id);
    currentMessageId_ = id;
    currentChat_.writeBack(row);
    isThinkingContinue_ = false;
    assign(messageCompleted_, true, &ChatViewModel::messageCompletedChanged);
}

void ChatViewModel::appendToCurrentMessage(const QString& text, const QString& writer) {
    if (!currentChat_.exists())
        return;
    markAnswerShown();
    const qsizetype row = currentChat_.firstRow(currentMessageId_, writer);
    if (row < 0) {
        currentChat_.appendAnswer(text, [&](const QString& part) {
            return assistantTextMessage(currentMessageId_, chat(), writer, part);
        });
        return;
    }
    currentChat_.appendToAnswer(row, text);
}

void ChatViewModel::appendToLastMessage(const QString& text, const QString& writer) {
    if (!currentChat_.exists()) {
        platform::diagnostic(QStringLiteral("Chat object is nil."));
        return;
    }
    markAnswerShown();
    const qsizetype row = currentChat_.lastRow(writer);
    if (row < 0 || currentChat_.messages().at(row)->id() != currentMessageId_) {
        currentChat_.appendAnswer(text, [&](const QString& part) {
            return fallbackTextMessage(currentMessageId_, chat(), writer, part);
        });
        return;
    }
    currentChat_.appendToAnswer(row, text);
}

void ChatViewModel::applyThinkingEnd() {
    assign(thinkingStatus_, false, &ChatViewModel::thinkingStatusChanged);
    if (!currentChat_.exists())
        return;
    markAnswerShown();
    const qsizetype summaryRow = currentChat_.lastRow(summaryWriter);
    if (summaryRow >= 0 && isThinkingContinue_) {
        // A later thinking phase of the same answer extends its summary.
        if (!thinkingTotalMessage_.isEmpty()) {
            const MessagePtr& summary = currentChat_.messages().at(summaryRow);
            summary->appendToMessage(stepSeparator + thinkingTotalMessage_.trimmed());
            summary->setTime(durationValue(thinkingDuration_));
            currentChat_.writeBack(summaryRow);
        }
    } else {
        currentChat_.append(
            summaryMessage(currentMessageId_, chat(), thinkingTotalMessage_, thinkingDuration_));
        currentMessageId_ = currentChat_.messages().last()->id() + 1;
        isThinkingContinue_ = true;
    }
    changeRequest([](RequestState& r) { r.thinking = false; });
}

void ChatViewModel::addImageMessage(const QString& imageData) {
    markAnswerShown();
    const MessagePtr message = imageMessage(currentMessageId_, chat(), imageData);
    if (currentChat_.append(message)) {
        if (limitManager_)
            limitManager_->recordUse(limits::LimitManager::Usage::ImageGeneration);
        // The picture is loaded later by the views; its row is told then, while it is in
        // this chat.
        const auto writeBack = [this, raw = message.get()] {
            if (const qsizetype row = currentChat_.rowOf(raw); row >= 0)
                currentChat_.writeBack(row);
        };
        connect(message.get(), &Message::imageChanged, this, writeBack);
        connect(message.get(), &Message::imageErrorChanged, this, writeBack);
        emit imageMessageAdded(message);
    }
    ++currentMessageId_;
    setLoading(false);
    changeRequest([](RequestState& r) { r.generatingImage = r.awaitingAnswer = false; });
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
        onMainQueue([this, satisfied] {
            assign(internetConnection_, satisfied, &ChatViewModel::internetConnectionChanged);
        });
    });
}

Chat ChatViewModel::freshChat() const {
    const std::optional<account::User>& user = account::currentUser();
    return newChat(user ? std::optional<qint64>(user->id) : std::nullopt, maxToken_);
}

} // namespace chat
