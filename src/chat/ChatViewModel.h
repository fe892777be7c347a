// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/AnswerEvents.h"
#include "chat/ChatAnswerStream.h"
#include "chat/ChatMessagesModel.h"
#include "chat/CurrentChat.h"
#include "limits/LimitManager.h"
#include "platform/PathMonitor.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace chat {

// The chat session of one chat screen: sends the prompts, applies the answer's events to the
// current chat and to the flags the screen shows, and tracks whether the network is usable.
// Every change of its state happens on the main queue.
class ChatViewModel : public QObject, public AnswerStream::Sink {
    Q_OBJECT
    Q_PROPERTY(QString chatTitle READ chatTitle NOTIFY chatTitleChanged)
    Q_PROPERTY(std::optional<chat::Chat> chat READ chat NOTIFY chatChanged)
    Q_PROPERTY(chat::ChatMessagesModel* messages READ messages CONSTANT)
    Q_PROPERTY(qint64 maxToken READ maxToken WRITE setMaxToken NOTIFY maxTokenChanged)
    Q_PROPERTY(QList<chat::Chat> history READ history NOTIFY historyChanged)
    Q_PROPERTY(bool chatInitialized READ chatInitialized NOTIFY chatInitializedChanged)
    Q_PROPERTY(bool firstMessage READ firstMessage WRITE setFirstMessage NOTIFY firstMessageChanged)
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingImage READ loadingImage NOTIFY loadingImageChanged)
    Q_PROPERTY(bool loadingSearch READ loadingSearch NOTIFY loadingSearchChanged)
    Q_PROPERTY(bool loadingHistory READ loadingHistory NOTIFY loadingHistoryChanged)
    Q_PROPERTY(bool historyLoaded READ historyLoaded NOTIFY historyLoadedChanged)
    Q_PROPERTY(bool continueGenerating READ continueGenerating NOTIFY continueGeneratingChanged)
    Q_PROPERTY(bool retryMessage READ retryMessage WRITE setRetryMessage NOTIFY retryMessageChanged)
    Q_PROPERTY(QString retryUserMessage READ retryUserMessage WRITE setRetryUserMessage NOTIFY
                   retryUserMessageChanged)
    Q_PROPERTY(bool error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool internetConnection READ internetConnection NOTIFY internetConnectionChanged)
    Q_PROPERTY(bool hasFile READ hasFile WRITE setHasFile NOTIFY hasFileChanged)
    Q_PROPERTY(bool messageWaiting READ messageWaiting NOTIFY messageWaitingChanged)
    Q_PROPERTY(bool analysisFinished READ analysisFinished NOTIFY analysisFinishedChanged)
    Q_PROPERTY(bool loadingThinking READ loadingThinking NOTIFY loadingThinkingChanged)
    Q_PROPERTY(bool responseWaiting READ responseWaiting NOTIFY responseWaitingChanged)
    Q_PROPERTY(QString thinkingMessage READ thinkingMessage NOTIFY thinkingMessageChanged)
    Q_PROPERTY(
        QString thinkingTotalMessage READ thinkingTotalMessage NOTIFY thinkingTotalMessageChanged)
    Q_PROPERTY(bool thinkingStatus READ thinkingStatus NOTIFY thinkingStatusChanged)
    Q_PROPERTY(bool thinkingPartStatus READ thinkingPartStatus NOTIFY thinkingPartStatusChanged)
    Q_PROPERTY(QString thinkingDuration READ thinkingDuration NOTIFY thinkingDurationChanged)
    Q_PROPERTY(qint64 thinkingNum READ thinkingNum NOTIFY thinkingNumChanged)
    Q_PROPERTY(bool messageCompleted READ messageCompleted NOTIFY messageCompletedChanged)
    Q_PROPERTY(bool isFetching READ isFetching NOTIFY isFetchingChanged)
    Q_PROPERTY(bool isSpeaking READ isSpeaking NOTIFY isSpeakingChanged)
    Q_PROPERTY(bool requestRunning READ requestRunning NOTIFY requestRunningChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(std::optional<chat::ChatViewModel::Ending> lastEnding READ lastEnding NOTIFY
                   lastEndingChanged)

public:
    // How one request ended, as the screen that sent it needs to know.
    enum class Ending {
        Answered,   // something visible arrived and nothing failed
        Failed,     // a transport failure, an error status, an answer that reported an error
                    // or one that stopped before its end
        Unanswered, // ended normally, but nothing visible arrived for this turn
        Cancelled,  // stopped by a new request or by resetting the chat
    };
    Q_ENUM(Ending)

    // What the running request is doing. Several things can be under way at once (a web
    // search stays open while the model thinks); the phase names the one the screen shows.
    enum class Phase {
        Idle,            // no request is running
        Waiting,         // sent, and nothing of the answer shows yet
        Thinking,        // the model reasons before it answers
        SearchingWeb,    // a web search is open
        SearchingFiles,  // nothing shows yet, and the prompt has a file attached
        GeneratingImage, // an image is being made
        PreparingModel,  // nothing shows yet, and the service prepares its model
        Answering,       // the answer shows, and nothing else is under way
    };
    Q_ENUM(Phase)

    // What Continue asks the model for, whatever the interface language. Not the button's
    // label: a translated word ("Weiter schreiben", "Devam et") reads to a model as a new
    // prompt of its own, while this instruction says what to do and keeps the answer in the
    // language it was written in.
    static constexpr QStringView continuationPrompt =
        u"Continue your previous answer exactly where it stopped, in the same language, "
        u"without repeating anything.";

    // Watches the system's network reachability.
    explicit ChatViewModel(QObject* parent = nullptr);
    explicit ChatViewModel(std::unique_ptr<platform::PathMonitor> pathMonitor,
                           QObject* parent = nullptr);
    ~ChatViewModel() override;

    const QString& chatTitle() const { return answers_.state().chatTitle; }
    const std::optional<Chat>& chat() const { return currentChat_.chat(); }
    ChatMessagesModel* messages() { return &messagesModel_; }
    qint64 maxToken() const { return maxToken_; }
    const QList<Chat>& history() const { return history_; }
    bool chatInitialized() const { return answers_.state().chatInitialized; }
    bool firstMessage() const { return firstMessage_; }
    bool loading() const { return loading_; }
    bool loadingImage() const { return request_.answer.generatingImage; }
    bool loadingSearch() const { return request_.answer.searchingWeb; }
    bool loadingHistory() const { return loadingHistory_; }
    bool continueGenerating() const { return answers_.state().continueGenerating; }
    bool retryMessage() const { return retryMessage_; }
    const QString& retryUserMessage() const { return retryUserMessage_; }
    bool error() const { return answers_.state().error; }
    bool internetConnection() const { return internetConnection_; }
    bool hasFile() const { return hasFile_; }
    bool messageWaiting() const { return request_.awaitingBytes; }
    bool analysisFinished() const { return analysisFinished_; }
    bool loadingThinking() const { return request_.answer.thinking; }
    bool responseWaiting() const { return request_.answer.awaitingAnswer; }
    const QString& thinkingMessage() const { return answers_.state().thinkingMessage; }
    const QString& thinkingTotalMessage() const { return answers_.state().thinkingTotalMessage; }
    bool thinkingStatus() const { return answers_.state().thinkingStatus; }
    bool thinkingPartStatus() const { return answers_.state().thinkingPartStatus; }
    const QString& thinkingDuration() const { return answers_.state().thinkingDuration; }
    qint64 thinkingNum() const { return answers_.state().thinkingNum; }
    bool messageCompleted() const { return answers_.state().messageCompleted; }
    bool isFetching() const { return request_.fetching; }
    bool isSpeaking() const { return isSpeaking_; }

    // Unpublished state.
    bool isThinkingContinue() const { return answers_.state().isThinkingContinue; }
    qint64 currentMessageId() const { return answers_.state().currentMessageId; }
    // The request under way, its bytes and its end.
    AnswerStream& stream() { return stream_; }
    const AnswerStream& stream() const { return stream_; }
    // From the start of a request until it ends (answered, failed, stopped or reset).
    bool requestRunning() const { return request_.running; }
    Phase phase() const;
    // How far the service's model preparation is, 0 to 100; -1 when it told nothing of one.
    int preparingPercent() const { return request_.answer.preparingPercent; }
    // How the latest request ended; none while it runs and before the first one.
    const std::optional<Ending>& lastEnding() const { return request_.ending; }
    bool historyLoaded() const { return historyLoaded_; }
    qint64 retryCount() const { return retryCount_; }
    static constexpr qint64 maxRetryCount = 3;

    void setMaxToken(qint64 maxToken);
    void setFirstMessage(bool firstMessage);
    void setLoading(bool loading);
    void setRetryMessage(bool retryMessage);
    void setRetryUserMessage(const QString& retryUserMessage);
    void setHasFile(bool hasFile);
    // The past chats kept on the watch, newest first, without their messages: loading while
    // they are read, loaded once they were.
    void beginLoadingHistory();
    void setHistory(QList<Chat> history);
    // An answer of this session is being read aloud; the reader sets it.
    void setSpeaking(bool speaking);
    // Where each image message that joins the chat is counted as one image generation.
    void setLimitManager(limits::LimitManager* limitManager) { limitManager_ = limitManager; }

    // The user's prompt, once the chat quota allows it (else sendRefused()): the chat leaves
    // its welcome, and a prompt that is not empty shows as the user's message (as `shown`,
    // when given), counts as one chat use and asks for its answer. Sends nothing without a
    // limit manager.
    Q_INVOKABLE void send(const QString& text, const QString& shown = {});
    // Asks the model to go on with its cut answer; the user's message shows as `shown`.
    Q_INVOKABLE void continueAnswer(const QString& shown);
    Q_INVOKABLE void reset();
    // Starts over with a chat kept from before: its messages show, and the next prompt
    // continues it when the service numbered it.
    void open(Chat chat);
    // The user stops the answer: the request is cancelled, what it showed stays, and nothing
    // that arrives after the stop is applied.
    Q_INVOKABLE void stop();
    void addUserMessage(const QString& text);
    void refreshCurrentMessageId();
    void beginAwaitingResponse(qint64 thinking, bool suppressThinking);

    // Asks for the answer to `text` in place of the running request: it continues the chat
    // when the service numbered it, else opens one.
    void requestAnswer(const QString& text);

    // What the stream reports of the current request.
    void answerBytesArrived() override;
    void answerStatus(int status) override;
    void answerLine(const QString& line) override;
    void answerText(const QString& text) override;
    // The answer's unfinished line outgrew the decoder's limit: the request ends as failed,
    // and what it already showed stays.
    void answerLineTooLong() override;
    void answerStillFetching() override;
    void answerEnded(const AnswerStream::End& end) override;

    // The most text one answer shows; what comes after is received and left out.
    static constexpr qsizetype maxAnswerLength = CurrentChat::maxAnswerLength;

    // A body that is no event stream: joins the last message of `writer` when it belongs to
    // this turn, else starts this turn's own.
    void appendToLastMessage(const QString& text, const QString& writer);
    void addImageMessage(const QString& imageData);

signals:
    void chatTitleChanged();
    void chatChanged();
    void maxTokenChanged();
    void chatInitializedChanged();
    void firstMessageChanged();
    void loadingChanged();
    void loadingImageChanged();
    void loadingSearchChanged();
    void continueGeneratingChanged();
    void retryMessageChanged();
    void retryUserMessageChanged();
    void errorChanged();
    void internetConnectionChanged();
    void hasFileChanged();
    void messageWaitingChanged();
    void analysisFinishedChanged();
    void loadingThinkingChanged();
    void responseWaitingChanged();
    void thinkingMessageChanged();
    void thinkingTotalMessageChanged();
    void thinkingStatusChanged();
    void thinkingPartStatusChanged();
    void thinkingDurationChanged();
    void thinkingNumChanged();
    void messageCompletedChanged();
    void isFetchingChanged();
    void historyChanged();
    void loadingHistoryChanged();
    void historyLoadedChanged();
    void isSpeakingChanged();
    // An image message joined the chat; its picture is for the views to load and set.
    void imageMessageAdded(const chat::MessagePtr& message);
    void requestRunningChanged();
    void phaseChanged();
    void preparingPercentChanged();
    void lastEndingChanged();
    // Once per request, on the main queue after everything the request delivered.
    void requestEnded(chat::ChatViewModel::Ending ending);
    // The quota check of a send found the chat quota used up (`blocked`) or not; it runs
    // before and after each prompt is handed over.
    void chatLimitChecked(bool blocked);
    // A prompt was refused because the chat quota is used up.
    void sendRefused();
    // A prompt passed the quota check and is being sent.
    void promptAccepted();
    // The service answered the latest request with `status`, before any of its body applies.
    void responseStatusReceived(int status);

private:
    // The latest request's state in one place: the waiting flags, the phase and the ending
    // are read from it. Its parts start and end at different events, so they can overlap;
    // changeRequest() and applyAnswer() are the ways to change them.
    struct RequestState {
        bool running = false;
        bool fetching = false;      // still running 1.0 s after the start
        bool awaitingBytes = false; // sent, no byte of the answer yet
        AnswerFlags answer;
        std::optional<Ending> ending;
    };

    template <class T, class V> void assign(T& field, V&& value, void (ChatViewModel::*changed)()) {
        if (field == value)
            return;
        field = std::forward<V>(value);
        emit(this->*changed)();
    }
    // Runs `task` on the main queue after what is queued, unless the session is gone by then.
    void onMainQueue(std::function<void()> task);
    void onMainQueueAfter(double seconds, std::function<void()> task);

    void startConnectivityMonitor();
    // Applies what `apply` does to the answer's rules and flags, then tells every change.
    template <class Apply> void applyAnswer(Apply apply);
    void announce(AnswerEvents::Fields changed);
    void takeImage(const MessagePtr& message);
    void scheduleAnalysisCheck();
    void prepareForRequest();
    void handOver(const QString& text, const QString& shown);
    void applyTransportEnd(const AnswerStream::End& end);
    void applyFailure();
    void endRequest(const AnswerStream::End& end);
    // Applies `change` to the request's state, then tells what it changed, so that no
    // observer sees half of it.
    template <class Change> void changeRequest(Change change);
    void announceRequestChanges(const RequestState& before, Phase phaseBefore);
    Chat freshChat() const;

    CurrentChat currentChat_;
    AnswerEvents answers_{currentChat_};
    ChatMessagesModel messagesModel_{currentChat_, this};
    qint64 maxToken_ = 250;
    QList<Chat> history_;
    bool firstMessage_ = true;
    bool loading_ = false;
    bool loadingHistory_ = true;
    bool retryMessage_ = false;
    QString retryUserMessage_;
    bool internetConnection_ = true;
    bool hasFile_ = false;
    bool analysisFinished_ = false;
    enum class AnalysisCheck { None, Waiting, WaitingWithMore };
    AnalysisCheck analysisCheck_ = AnalysisCheck::None;
    bool historyLoaded_ = false;
    qint64 retryCount_ = 0;
    bool isSpeaking_ = false;
    RequestState request_;
    // An answer's event is being applied: the chat's changes are told once it is whole.
    bool applying_ = false;
    bool chatTouched_ = false;
    AnswerStream stream_{*this};
    std::unique_ptr<platform::PathMonitor> pathMonitor_;
    QPointer<limits::LimitManager> limitManager_;
};

} // namespace chat
