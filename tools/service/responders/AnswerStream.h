// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/Store.h"

namespace service {

class EventWriter;
class Responder;
struct ChatTurn;

// Streams one answer of a chat: the chat's number and title when the chat is new, the
// responder's events, and the numbers of the messages it stores. A summary is stored when
// a thinking phase ends; the answer is stored once it is complete and the client is still
// there, and its number goes out last as "message_id". The text after an "error" event is
// stored apart, as a "failure" message.
class AnswerStream {
public:
    AnswerStream(Store& store, const ChatRecord& chat, bool newChat, EventWriter& out);

    // False when the answer did not reach its end (the client left, or the service stops):
    // the stream must then end broken, never with its clean end.
    bool run(Responder& responder, const ChatTurn& turn);

private:
    Store& store_;
    ChatRecord chat_;
    bool newChat_;
    EventWriter& out_;
};

// A title for a new chat: the prompt's first words, at most about 40 characters.
QString chatTitle(const QString& prompt);

} // namespace service
