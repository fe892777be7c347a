// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/LocalModelResponder.h"

#include "engine/EngineSupervisor.h"
#include "wire/EventWriter.h"

namespace service {

namespace {

UpstreamConfig atEngine(UpstreamConfig config, const EngineSupervisor& engine) {
    config.url = engine.baseUrl();
    return config;
}

} // namespace

LocalModelResponder::LocalModelResponder(const EngineSupervisor& engine, UpstreamConfig config,
                                         Responder& fallback, int startWaitMilliseconds)
    : engine_(engine), upstream_(atEngine(std::move(config), engine)), fallback_(fallback),
      startWaitMilliseconds_(startWaitMilliseconds) {}

void LocalModelResponder::answer(const ChatTurn& turn, EventWriter& out) {
    if (engine_.waitFor(EngineState::Ready, startWaitMilliseconds_) != EngineState::Unavailable) {
        // Not ready in time: the relay's failure says so, rather than a wait without end.
        upstream_.answer(turn, out);
        return;
    }
    const QString remedy = engine_.installed()
                               ? "Check the model's name and the connection to Hugging Face"
                               : "To add it, run parlova-setup-engine (scripts/setup-engine.sh "
                                 "in the source)";
    if (!out.send("content", "(The local model is not available: " + engine_.problem() + ". " +
                                 remedy + ", then start the service again.)\n\n"))
        return;
    fallback_.answer(turn, out);
}

} // namespace service
