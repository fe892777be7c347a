// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/Chat.h"

#include <QDateTime>

#include <optional>

// The records the device builds itself while a conversation goes on.
namespace chat {

// A fresh, empty conversation.
Chat newChat(std::optional<qint64> user, qint64 maxToken);

// The number after the chat's last message: 1 for an empty or absent chat.
qint64 nextMessageNumber(const std::optional<Chat>& chat);

// "2025-03-01 14:05:09 +0000": the textual form of a creation time, always in UTC.
QString creationTime(const QDateTime& when);

// The prompt the user sent, numbered after the chat's last message.
MessagePtr userMessage(const std::optional<Chat>& chat, const QString& prompt);

// The first piece of streamed text of a turn.
MessagePtr assistantTextMessage(qint64 number, const std::optional<Chat>& chat,
                                const QString& writer, const QString& text,
                                const QDateTime& now = QDateTime::currentDateTimeUtc());

// A response that was not an event stream; it carries no creation time.
MessagePtr fallbackTextMessage(qint64 number, const std::optional<Chat>& chat,
                               const QString& writer, const QString& text);

// The reasoning of a thinking phase, with its duration in seconds.
MessagePtr summaryMessage(qint64 number, const std::optional<Chat>& chat,
                          const QString& thinkingText, const QString& durationText,
                          const QDateTime& now = QDateTime::currentDateTimeUtc());

// An image (or its address) delivered by the stream.
MessagePtr imageMessage(qint64 number, const std::optional<Chat>& chat, const QString& imageData,
                        const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace chat
