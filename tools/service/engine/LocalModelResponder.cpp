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

const int repeatMilliseconds = 15000;

} // namespace

LocalModelResponder::LocalModelResponder(const EngineSupervisor& engine, UpstreamConfig config,
                                         Responder& fallback, int startWaitMilliseconds)
    : engine_(engine), upstream_(atEngine(std::move(config), engine)), fallback_(fallback),
      startWaitMilliseconds_(startWaitMilliseconds) {}

bool LocalModelResponder::waitWhilePreparing(EventWriter& out) const {
    const int step = qMin(startWaitMilliseconds_, 500);
    int waited = 0;
    int told = -1;
    int sinceTold = 0;
    LoadProgress last = engine_.loadProgress();
    // A load that gets further (a first download) is waited for; the engine's own bound ends
    // one that stalls.
    while (engine_.waitFor(EngineState::Ready, step) == EngineState::Starting &&
           waited < startWaitMilliseconds_) {
        const LoadProgress now = engine_.loadProgress();
        waited = now.done != last.done || now.model != last.model ? 0 : waited + step;
        last = now;
        sinceTold += step;
        // Told again now and then, so that the watch does not take the quiet for a lost answer.
        if (now.percent() == told && sinceTold < repeatMilliseconds)
            continue;
        sinceTold = 0;
        if (!out.send("model_preparing", (told = now.percent())))
            return false;
    }
    return true;
}

void LocalModelResponder::answer(const ChatTurn& turn, EventWriter& out) {
    if (!waitWhilePreparing(out))
        return;
    if (engine_.state() != EngineState::Unavailable) {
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
