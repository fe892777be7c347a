// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "responders/Responder.h"
#include "responders/UpstreamResponder.h"

namespace service {

class EngineSupervisor;

// Answers with the local model engine once it is ready; while it starts, a prompt waits for
// it a while (as long as its models' download gets further), with the load's percentage as
// "model_preparing" events. When the engine is given up, the fallback answers, after a line that
// says why and how to get the model.
class LocalModelResponder final : public Responder {
public:
    // `config.url` is ignored: the engine's address is used.
    LocalModelResponder(const EngineSupervisor& engine, UpstreamConfig config, Responder& fallback,
                        int startWaitMilliseconds = 30000);

    void answer(const ChatTurn& turn, EventWriter& out) override;

private:
    // Tells the watch how far the model's preparation is while the engine starts, until it is
    // ready, given up, or still not ready after the wait without progress. False: the client
    // is gone.
    bool waitWhilePreparing(EventWriter& out) const;

    const EngineSupervisor& engine_;
    UpstreamResponder upstream_;
    Responder& fallback_;
    int startWaitMilliseconds_;
};

} // namespace service
