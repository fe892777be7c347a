// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace service {

struct MultipartForm;

// What the service uses of the multipart form of a new-chat or continue-chat request.
struct ChatForm {
    QString message;
    std::optional<qint64> chat;     // continue: the chat's number
    std::optional<qint64> maxToken; // new chat: the answer length budget
    QString assistant;              // new chat: an earlier answer that got no chat
    QString sourceTitle;
    bool thinking = false;
    bool search = false;
    QJsonObject questions;
};

struct ChatFormResult {
    std::optional<ChatForm> request;
    QString error; // why the request is refused, for a 400
};

// Checks the fields of a parsed multipart body: "message" is required and not empty,
// "chat" too when `continuing`; numbers must be decimal, Booleans true/false/empty, texts
// UTF-8 and "questions" JSON. Fields the service does not use are ignored.
ChatFormResult readChatForm(const MultipartForm& form, bool continuing);

} // namespace service
