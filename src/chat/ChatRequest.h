// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkRequest>
#include <QString>

#include <optional>
#include <variant>

namespace chat {

// One parameter of a chat request: an integer, a text or a Boolean.
using ChatParameterValue = std::variant<qint64, QString, bool>;
// The parameters of a chat request; their parts are written in the map's order.
using ChatParameters = QMap<QString, ChatParameterValue>;

// A file uploaded with a prompt.
struct ChatAttachment {
    QByteArray data;
    QString fileName;
    QString mimeType;
};

enum class ChatRequestKind {
    StartChat,    // POST .../chats: opens a conversation
    ContinueChat, // POST .../message: continues a numbered one
};

// A ready multipart POST whose answer streams back as server-sent events.
struct ChatRequest {
    QNetworkRequest request;
    QByteArray body;
};

// The value as the body and the log write it: decimal, the text itself, true or false.
QString parameterText(const ChatParameterValue& value);

// {"question": {question text: [answer texts]}} for the signed-in user's questions, or an
// empty object when there is no user or the user's settings carry no question list.
QJsonObject questionsPayload();

// Builds the request with the stored auth token and writes its diagnostic lines. Nothing
// (after the line "Invalid URL") when the endpoint does not form a URL.
std::optional<ChatRequest> buildChatRequest(ChatRequestKind kind, const ChatParameters& parameters,
                                            const QList<ChatAttachment>& files);

} // namespace chat
