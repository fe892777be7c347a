// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/Prompt.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QString>

#include <optional>

namespace chat {

// A file uploaded with a prompt.
struct ChatAttachment {
    QByteArray data;
    QString fileName;
    QString mimeType;
};

// A ready multipart POST whose answer streams back as server-sent events.
struct ChatRequest {
    QNetworkRequest request;
    QByteArray body;
};

// {"question": {question text: [answer texts]}} for the signed-in user's questions, or an
// empty object when there is no user or the user's settings carry no question list.
QJsonObject questionsPayload();

// Builds the request of `prompt` with the stored auth token and writes its diagnostic lines:
// POST .../chats opens a chat, POST .../message continues the numbered one. Nothing (after the
// line "Invalid URL") when the endpoint does not form a URL.
std::optional<ChatRequest> buildChatRequest(const Prompt& prompt,
                                            const QList<ChatAttachment>& files = {});

} // namespace chat
