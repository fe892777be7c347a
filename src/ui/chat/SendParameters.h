// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/Chat.h"
#include "chat/ChatRequest.h"

#include <QString>

namespace ui {

// The parameters of a prompt that opens a new chat: the session's answer budget, the
// prompt, and the text of the chat's first assistant message (empty when there is none).
chat::ChatParameters newChatParameters(const QString& prompt, qint64 maxToken,
                                       const std::optional<chat::Chat>& chat);
// The parameters of a prompt that continues the numbered chat `chatId`.
chat::ChatParameters continueChatParameters(const QString& prompt, qint64 chatId);

} // namespace ui
