#pragma once

#include "store/Store.h"

#include <QJsonObject>
#include <QList>
#include <QString>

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
};

} // namespace service
