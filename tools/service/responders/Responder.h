// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace service {

struct ChatTurn;
class EventWriter;

// Makes the answer to one prompt as events: thinking, search and image phases, content
// pieces and a finish reason. Chat and message numbers are not its business.
class Responder {
public:
    virtual ~Responder() = default;
    // Runs on the request's thread until the answer is complete or `out` says stop.
    virtual void answer(const ChatTurn& turn, EventWriter& out) = 0;
};

} // namespace service
