// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/Store.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

namespace service {

// Everything a responder knows about the prompt it answers.
struct ChatTurn {
    QString prompt;
    QList<MessageRecord> history; // earlier messages of the chat, oldest first
    QString earlierAnswer;        // "assistant" of a new chat: an answer that got no chat
    qint64 maxToken = 250;        // answer length budget
    bool thinking = false;        // the request asked for a reasoning phase
    bool search = false;          // the request asked for a web search
    QString sourceTitle;          // heading of the source list
    QJsonObject questions;        // the user's answers to the settings questions
    // Keeps a drawn PNG picture to be served and gives its address; without it a picture
    // goes inline, as a data URL.
    std::function<QString(const QByteArray& png)> keepPicture;
};

} // namespace service
