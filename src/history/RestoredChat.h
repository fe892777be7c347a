// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/Chat.h"
#include "history/StoredChat.h"

#include <optional>

namespace history {

// The session's form of a kept chat: its service number, title and messages as they were
// shown, a failed request as a message of `failureWriter`.
chat::Chat restoredChat(const StoredChat& stored, std::optional<qint64> user, qint64 maxToken);

} // namespace history
