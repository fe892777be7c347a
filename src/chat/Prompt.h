// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace chat {

// One prompt as the session sends it, from the sheet to the request's bytes.
struct Prompt {
    QString text;
    // The numbered chat it continues; none opens a new chat.
    std::optional<qint64> chatId;
    // The answer budget of a new chat.
    qint64 maxToken = 250;
    // The text of the chat's first assistant message, empty when there is none.
    QString firstAnswer;
};

} // namespace chat
