// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/AnswerEvents.h"

#include "chat/ChatBuilders.h"
#include "chat/DecimalInteger.h"
#include "platform/Diagnostics.h"

#include <algorithm>
#include <utility>

namespace chat {

namespace {

const QString summaryWriter = QStringLiteral("summary");
const QString stepSeparator = QStringLiteral("<br><br><br>");

} // namespace

AnswerEvents::Applied AnswerEvents::applyLine(const QString& line, AnswerFlags& flags) {
    flags.eventSeen = true;
    if (const std::optional<SSEEvent> event = SSEEvent::fromStreamLine(line))
        return apply(*event, flags);
    return {};
}

AnswerEvents::Applied AnswerEvents::apply(const SSEEvent& event, AnswerFlags& flags) {
    Applied applied;
    switch (event.type()) {
    case SSEEventType::chatId:
        if (const std::optional<qint64> id = event.intValue()) {
            chat_.setId(*id);
            set(state_.chatInitialized, true, Field::chatInitialized);
            state_.isThinkingContinue = false;
            set(state_.thinkingNum, qint64(1), Field::thinkingNum);
        }
        break;
    case SSEEventType::title:
        if (const std::optional<QString> title = event.stringValue()) {
            chat_.setName(*title);
            set(state_.chatTitle, *title, Field::chatTitle);
        }
        break;
    case SSEEventType::content:
        if (const std::optional<QString> text = event.stringValue(); text && !text->isEmpty()) {
            appendToCurrentMessage(*text, flags);
            flags.generatingImage = flags.thinking = flags.awaitingAnswer = false;
            applied.textJoined = true;
        }
        break;
    case SSEEventType::thinkingStart:
        set(state_.thinkingStatus, true, Field::thinkingStatus);
        set(state_.thinkingTotalMessage, QString(), Field::thinkingTotalMessage);
        flags.awaitingAnswer = flags.generatingImage = false;
        flags.thinking = true;
        break;
    case SSEEventType::thinkingEnd:
        applyThinkingEnd(flags);
        break;
    case SSEEventType::thinkingSummary:
        if (const std::optional<QString> text = event.stringValue(); text && !text->isEmpty()) {
            state_.thinkingMessage += *text;
            changed_ |= Field::thinkingMessage;
        }
        break;
    case SSEEventType::thinkingPartStart:
        set(state_.thinkingPartStatus, true, Field::thinkingPartStatus);
        break;
    case SSEEventType::thinkingPartEnd:
        applyThinkingPartEnd();
        break;
    case SSEEventType::thinkingDuration:
        if (const std::optional<qint64> seconds = event.intValue())
            set(state_.thinkingDuration, QString::number(*seconds), Field::thinkingDuration);
        break;
    case SSEEventType::webSearchStart:
        applied.loadingEnded = true;
        flags.awaitingAnswer = flags.generatingImage = false;
        flags.searchingWeb = true;
        break;
    case SSEEventType::webSearchEnd:
        flags.searchingWeb = false;
        break;
    case SSEEventType::sources:
        if (const std::optional<QString> text = event.stringValue(); text && !text->isEmpty()) {
            appendToCurrentMessage(*text, flags);
            // Sources alone do not end the wait for the answer.
            flags.generatingImage = flags.thinking = false;
            applied.textJoined = true;
        }
        break;
    case SSEEventType::url:
    case SSEEventType::imageGenerateEnd:
        if (const std::optional<QString> image = event.stringValue())
            return addImage(*image, flags);
        break;
    case SSEEventType::imageGenerateStart:
        applied.loadingEnded = true;
        flags.awaitingAnswer = flags.thinking = false;
        flags.generatingImage = true;
        break;
    case SSEEventType::error:
        flags.failed = true;
        set(state_.error, true, Field::error);
        break;
    case SSEEventType::finishReason:
        if (event.stringValue() == QStringLiteral("length"))
            set(state_.continueGenerating, true, Field::continueGenerating);
        break;
    case SSEEventType::messageId:
        flags.finalEvent = true;
        if (const std::optional<qint64> id = event.intValue())
            applyMessageId(*id);
        break;
    case SSEEventType::modelPreparing:
        if (const std::optional<qint64> value = event.intValue())
            flags.preparingPercent = int(std::clamp<qint64>(*value, 0, 100));
        break;
    case SSEEventType::imageGenerationPart:
    case SSEEventType::summaryMessageId:
    case SSEEventType::unknown:
        break;
    }
    applied.changed = std::exchange(changed_, {});
    return applied;
}

void AnswerEvents::appendToCurrentMessage(const QString& text, AnswerFlags& flags) {
    if (!chat_.exists())
        return;
    flags.shown = true;
    const qint64 number = state_.currentMessageId;
    const qsizetype row = chat_.firstRow(number, assistantWriter);
    if (row < 0) {
        chat_.appendAnswer(text, [&](const QString& part) {
            return assistantTextMessage(number, chat_.chat(), assistantWriter, part);
        });
        return;
    }
    chat_.appendToAnswer(row, text);
}

AnswerEvents::Applied AnswerEvents::applyPlainText(const QString& text, const QString& writer,
                                                   AnswerFlags& flags) {
    if (!chat_.exists()) {
        platform::diagnostic(QStringLiteral("Chat object is nil."));
        return {};
    }
    flags.shown = true;
    const qint64 number = state_.currentMessageId;
    const qsizetype row = chat_.lastRow(writer);
    if (row < 0 || chat_.messages().at(row)->id() != number) {
        chat_.appendAnswer(text, [&](const QString& part) {
            return fallbackTextMessage(number, chat_.chat(), writer, part);
        });
        return {};
    }
    chat_.appendToAnswer(row, text);
    return {};
}

void AnswerEvents::applyThinkingPartEnd() {
    set(state_.thinkingPartStatus, false, Field::thinkingPartStatus);
    if (state_.thinkingMessage.isEmpty())
        return;
    if (!state_.thinkingTotalMessage.isEmpty())
        state_.thinkingTotalMessage += stepSeparator;
    state_.thinkingTotalMessage += state_.thinkingMessage;
    changed_ |= Field::thinkingTotalMessage;
    set(state_.thinkingMessage, QString(), Field::thinkingMessage);
    set(state_.thinkingNum, state_.thinkingNum + 1, Field::thinkingNum);
}

void AnswerEvents::applyThinkingEnd(AnswerFlags& flags) {
    set(state_.thinkingStatus, false, Field::thinkingStatus);
    if (!chat_.exists())
        return;
    flags.shown = true;
    const qsizetype summaryRow = chat_.lastRow(summaryWriter);
    if (summaryRow >= 0 && state_.isThinkingContinue) {
        // A later thinking phase of the same answer extends its summary.
        if (!state_.thinkingTotalMessage.isEmpty()) {
            const MessagePtr& summary = chat_.messages().at(summaryRow);
            summary->appendToMessage(stepSeparator + state_.thinkingTotalMessage.trimmed());
            summary->setTime(durationValue(state_.thinkingDuration));
            chat_.writeBack(summaryRow);
        }
    } else {
        chat_.append(summaryMessage(state_.currentMessageId, chat_.chat(),
                                    state_.thinkingTotalMessage, state_.thinkingDuration));
        state_.currentMessageId = chat_.messages().last()->id() + 1;
        state_.isThinkingContinue = true;
    }
    flags.thinking = false;
}

void AnswerEvents::applyMessageId(qint64 id) {
    if (!chat_.exists())
        return;
    const qsizetype row = chat_.firstRow(state_.currentMessageId, assistantWriter);
    if (row < 0)
        return;
    chat_.renumber(row, id);
    state_.currentMessageId = id;
    chat_.writeBack(row);
    state_.isThinkingContinue = false;
    set(state_.messageCompleted, true, Field::messageCompleted);
}

AnswerEvents::Applied AnswerEvents::addImage(const QString& imageData, AnswerFlags& flags) {
    flags.shown = true;
    Applied applied;
    const MessagePtr message = imageMessage(state_.currentMessageId, chat_.chat(), imageData);
    if (chat_.append(message)) {
        // The picture is loaded later by the views.
        chat_.followPicture(message);
        applied.image = message;
    }
    ++state_.currentMessageId;
    applied.loadingEnded = true;
    flags.generatingImage = flags.awaitingAnswer = false;
    return applied;
}

AnswerEvents::Fields AnswerEvents::restart() {
    const State fresh;
    set(state_.chatTitle, fresh.chatTitle, Field::chatTitle);
    set(state_.continueGenerating, false, Field::continueGenerating);
    set(state_.error, false, Field::error);
    set(state_.messageCompleted, false, Field::messageCompleted);
    set(state_.thinkingStatus, false, Field::thinkingStatus);
    set(state_.thinkingPartStatus, false, Field::thinkingPartStatus);
    set(state_.thinkingNum, qint64(1), Field::thinkingNum);
    set(state_.thinkingMessage, QString(), Field::thinkingMessage);
    set(state_.thinkingTotalMessage, QString(), Field::thinkingTotalMessage);
    set(state_.thinkingDuration, QString(), Field::thinkingDuration);
    set(state_.chatInitialized, false, Field::chatInitialized);
    state_.currentMessageId = 1;
    state_.isThinkingContinue = false;
    return std::exchange(changed_, {});
}

AnswerEvents::Fields AnswerEvents::adoptChat() {
    const std::optional<Chat>& chat = chat_.chat();
    set(state_.chatTitle, chat && chat->name ? *chat->name : State().chatTitle, Field::chatTitle);
    set(state_.chatInitialized, chat && chat->id, Field::chatInitialized);
    numberNextAnswer();
    return std::exchange(changed_, {});
}

void AnswerEvents::numberNextAnswer() {
    state_.currentMessageId = nextMessageNumber(chat_.chat());
}

AnswerEvents::Fields AnswerEvents::requestStarts() {
    set(state_.continueGenerating, false, Field::continueGenerating);
    return std::exchange(changed_, {});
}

AnswerEvents::Fields AnswerEvents::fail() {
    set(state_.error, true, Field::error);
    return std::exchange(changed_, {});
}

} // namespace chat
