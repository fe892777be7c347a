// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/ChatBuilders.h"

#include "chat/DecimalInteger.h"

namespace chat {

namespace {

// An absent chat and a chat that has no number yet give the same result: no number.
std::optional<qint64> chatNumber(const std::optional<Chat>& chat) {
    return chat ? chat->id : std::nullopt;
}

// Shared base of the text and summary builders; image messages fill their own fields because they
// carry no text and another type.
Message::Fields textFields(qint64 number, const std::optional<Chat>& chat, const QString& writer,
                           const QString& text, const QString& created) {
    Message::Fields f;
    f.id = number;
    f.chat = chatNumber(chat);
    f.writer = writer;
    f.message = text;
    f.type = QStringLiteral("text");
    f.created = created;
    return f;
}

} // namespace

Chat newChat(std::optional<qint64> user, qint64 maxToken) {
    Chat chat;
    chat.user = user;
    chat.max_token = maxToken;
    // A null string inside a set optional still counts as present, unlike `id` and `name`, which
    // stay unset in a new chat.
    chat.created = QString();
    chat.updated = QString();
    return chat;
}

qint64 nextMessageNumber(const std::optional<Chat>& chat) {
    if (!chat || chat->messages.isEmpty())
        return 1;
    // Counts on from the last message in list order, not from the size or the highest number:
    // numbers 4, 9 give 10, but 9, 4 would give 5.
    return chat->messages.last()->id() + 1;
}

QString creationTime(const QDateTime& when) {
    // The offset is quoted literal text, so the conversion to UTC must come first: 16:05:09 at
    // +02:00 becomes "14:05:09 +0000".
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss '+0000'"));
}

MessagePtr userMessage(const std::optional<Chat>& chat, const QString& prompt) {
    // The null string leaves the prompt without a creation time, as in fallbackTextMessage.
    return Message::create(
        textFields(nextMessageNumber(chat), chat, QStringLiteral("user"), prompt, QString()));
}

MessagePtr assistantTextMessage(qint64 number, const std::optional<Chat>& chat,
                                const QString& writer, const QString& text, const QDateTime& now) {
    return Message::create(textFields(number, chat, writer, text, creationTime(now)));
}

MessagePtr fallbackTextMessage(qint64 number, const std::optional<Chat>& chat,
                               const QString& writer, const QString& text) {
    return Message::create(textFields(number, chat, writer, text, QString()));
}

MessagePtr summaryMessage(qint64 number, const std::optional<Chat>& chat,
                          const QString& thinkingText, const QString& durationText,
                          const QDateTime& now) {
    Message::Fields f = textFields(number, chat, QStringLiteral("summary"), thinkingText.trimmed(),
                                   creationTime(now));
    // The duration arrives as text and is converted here; the reasoning was already trimmed at
    // both ends above.
    f.time = durationValue(durationText);
    return Message::create(std::move(f));
}

MessagePtr imageMessage(qint64 number, const std::optional<Chat>& chat, const QString& imageData,
                        const QDateTime& now) {
    Message::Fields f;
    f.id = number;
    f.chat = chatNumber(chat);
    f.writer = QStringLiteral("assistant");
    f.image_data = imageData;
    f.type = QStringLiteral("image");
    f.created = creationTime(now);
    return Message::create(std::move(f));
}

} // namespace chat
