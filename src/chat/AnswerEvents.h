// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/CurrentChat.h"
#include "chat/Message.h"
#include "chat/SSEEvent.h"

#include <QFlags>
#include <QString>

namespace chat {

// The writer of the answer's messages.
inline const QString assistantWriter = QStringLiteral("assistant");

// What the latest request's answer has brought, as its events tell; part of the request's
// state, which the session announces.
struct AnswerFlags {
    bool awaitingAnswer = false;  // sent, nothing of the answer shows yet
    bool thinking = false;        // the model's reasoning is shown as under way
    bool searchingWeb = false;    // between the start and the end of a web search
    bool generatingImage = false; // between the start of an image and the image
    int preparingPercent = -1;    // the latest "model_preparing" of the request
    // Nobody observes these.
    bool shown = false;
    bool failed = false;
    bool eventSeen = false;  // a data line of an event stream
    bool finalEvent = false; // the answer's closing "message_id"

    // An event stream that ended before its closing event was cut off, however cleanly.
    bool cutOff() const { return eventSeen && !finalEvent; }
};

// The rules by which the answers' events change a chat session: they fill the current chat's
// messages, number the chat and the answer, follow the model's thinking steps and move the
// answer's flags. Each call applies one event whole and tells which fields it changed, so
// the session announces them once. Main thread only.
class AnswerEvents {
public:
    // The session's fields these rules keep; each published one has a Field.
    struct State {
        QString chatTitle = QStringLiteral("Parlova AI");
        bool chatInitialized = false; // the service numbered the chat
        bool continueGenerating = false;
        bool error = false;
        bool messageCompleted = false;
        QString thinkingMessage;      // the open step's reasoning
        QString thinkingTotalMessage; // the finished steps of the phase
        bool thinkingStatus = false;
        bool thinkingPartStatus = false;
        QString thinkingDuration;
        qint64 thinkingNum = 1;
        qint64 currentMessageId = 1;     // the number of the answer being filled
        bool isThinkingContinue = false; // a later thinking phase extends the last summary
    };
    enum class Field : quint32 {
        chatTitle = 1 << 0,
        chatInitialized = 1 << 1,
        continueGenerating = 1 << 2,
        error = 1 << 3,
        messageCompleted = 1 << 4,
        thinkingMessage = 1 << 5,
        thinkingTotalMessage = 1 << 6,
        thinkingStatus = 1 << 7,
        thinkingPartStatus = 1 << 8,
        thinkingDuration = 1 << 9,
        thinkingNum = 1 << 10,
    };
    Q_DECLARE_FLAGS(Fields, Field)

    // What one applied event did besides the chat's messages.
    struct Applied {
        Fields changed;
        bool textJoined = false;   // content or sources joined the answer
        bool loadingEnded = false; // a search or an image took over from the loading view
        MessagePtr image;          // an image message that joined the chat
    };

    explicit AnswerEvents(CurrentChat& chat) : chat_(chat) {}

    const State& state() const { return state_; }

    // A data line of an event stream.
    Applied applyLine(const QString& line, AnswerFlags& flags);
    // A body that is no event stream: joins the last message of `writer` when it belongs to
    // this turn, else starts this turn's own.
    Applied applyPlainText(const QString& text, const QString& writer, AnswerFlags& flags);
    // An image (or its address): a message of its own, even without a chat.
    Applied addImage(const QString& imageData, AnswerFlags& flags);

    // Back to the state of a new chat.
    Fields restart();
    // The current chat was replaced by one kept from before: its name, whether the service
    // numbered it and the next answer's number are read from it.
    Fields adoptChat();
    // The chat's messages changed outside an answer: the next answer follows the last one.
    void numberNextAnswer();
    // A new request leaves a cut answer behind, or continues it.
    Fields requestStarts();
    Fields fail();

private:
    template <class T, class V> void set(T& field, V&& value, Field which) {
        if (field == value)
            return;
        field = std::forward<V>(value);
        changed_ |= which;
    }
    Applied apply(const SSEEvent& event, AnswerFlags& flags);
    void appendToCurrentMessage(const QString& text, AnswerFlags& flags);
    void applyThinkingPartEnd();
    void applyThinkingEnd(AnswerFlags& flags);
    void applyMessageId(qint64 id);

    CurrentChat& chat_;
    State state_;
    Fields changed_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(AnswerEvents::Fields)

} // namespace chat
