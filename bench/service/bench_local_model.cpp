// SPDX-License-Identifier: GPL-3.0-or-later
// The local model engine as parlova-service runs it, with its default models (downloaded the
// first time), on whatever cores it is given (the figures in the README: taskset -c 0,1):
//   BM_EngineStart            from starting the engine to both models loaded (manual time, s)
//   BM_FirstToken/relayed     a prompt through the service's relay to the first piece of the
//                             answer (manual time, ms), with tokens_per_s after it
//   BM_FirstToken/direct      the same request straight to the engine: the difference is what
//                             the relay adds
//   BM_Transcription          a 5.3 s recording to its words through the service's relay (ms)
// Skips with a message when the engine is not installed (scripts/setup-engine.sh).
#include "ServiceOptions.h"
#include "engine/EngineSupervisor.h"
#include "engine/LocalEngine.h"
#include "engine/LocalModelResponder.h"
#include "responders/ChatTurn.h"
#include "responders/OfflineResponder.h"
#include "responders/TranscriptionRelay.h"
#include "wire/EventWriter.h"

#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <memory>

namespace {

const int loadMilliseconds = 900000;
const char prompt[] = "Tell me about lighthouses.";
const char recording[] =
    "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0890.wav";

service::EngineConfig defaultEngine() {
    return service::localEngineConfig(service::ServiceOptions{});
}

// Keeps the time of the first piece of the answer and counts the pieces.
class TimingWriter final : public service::EventWriter {
public:
    TimingWriter() { clock.start(); }
    bool send(const QString& name, const QJsonValue&) override {
        if (name == "error")
            failed = true;
        if (name == "content" && pieces++ == 0)
            firstMs = double(clock.nsecsElapsed()) / 1e6;
        return true;
    }
    bool pause(double) override { return true; }

    QElapsedTimer clock;
    double firstMs = 0;
    int pieces = 0;
    bool failed = false;
};

// One engine for the warm benchmarks, started at the first use.
service::EngineSupervisor* warmEngine() {
    static std::unique_ptr<service::EngineSupervisor> engine = [] {
        auto started = std::make_unique<service::EngineSupervisor>(defaultEngine());
        if (!started->start() || started->waitFor(service::EngineState::Ready, loadMilliseconds) !=
                                     service::EngineState::Ready)
            return std::unique_ptr<service::EngineSupervisor>();
        // Warm: the first request of a model costs more than the others.
        service::OfflineResponder offline(0);
        service::LocalModelResponder local(*started, {{}, service::defaultLocalModel, {}}, offline);
        service::ChatTurn turn;
        turn.prompt = prompt;
        turn.maxToken = 8;
        TimingWriter out;
        local.answer(turn, out);
        return started;
    }();
    return engine.get();
}

void BM_EngineStart(benchmark::State& state) {
    for (auto _ : state) {
        service::EngineSupervisor engine(defaultEngine());
        if (!engine.installed()) {
            state.SkipWithError(
                "the local model engine is not installed (scripts/setup-engine.sh)");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        engine.start();
        if (engine.waitFor(service::EngineState::Ready, loadMilliseconds) !=
            service::EngineState::Ready) {
            state.SkipWithError(qPrintable(engine.problem()));
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_EngineStart)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_FirstToken(benchmark::State& state) {
    service::EngineSupervisor* engine = warmEngine();
    if (!engine) {
        state.SkipWithError("the local model engine is not installed or not ready");
        return;
    }
    const bool relayed = state.range(0) == 1;
    service::OfflineResponder offline(0);
    service::LocalModelResponder local(*engine, {{}, service::defaultLocalModel, {}}, offline);
    service::ChatTurn turn;
    turn.prompt = prompt;
    turn.maxToken = 60;
    // The same request as the relay's, system message and all.
    const QByteArray body =
        service::UpstreamResponder({engine->baseUrl(), service::defaultLocalModel, {}})
            .requestBody(turn);
    double tokensPerSecond = 0;
    for (auto _ : state) {
        TimingWriter out;
        if (relayed) {
            local.answer(turn, out);
        } else {
            httplib::Client client("127.0.0.1", engine->port());
            httplib::Request request;
            request.method = "POST";
            request.path = "/v1/chat/completions";
            request.set_header("Content-Type", "application/json");
            request.body = body.toStdString();
            request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
                const int pieces =
                    int(QByteArrayView(data, qsizetype(length)).count("\"content\":\""));
                for (int i = 0; i < pieces; ++i)
                    out.send("content", {});
                return true;
            };
            out.failed = !client.send(request);
        }
        const double totalMs = double(out.clock.nsecsElapsed()) / 1e6;
        if (out.failed || out.pieces < 2) {
            state.SkipWithError("the engine gave no answer");
            return;
        }
        state.SetIterationTime(out.firstMs / 1000);
        tokensPerSecond = (out.pieces - 1) / ((totalMs - out.firstMs) / 1000);
    }
    state.counters["tokens_per_s"] = tokensPerSecond;
}
BENCHMARK(BM_FirstToken)
    ->ArgName("relayed")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

void BM_Transcription(benchmark::State& state) {
    service::EngineSupervisor* engine = warmEngine();
    QFile file(recording);
    if (!engine || !file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("the engine or pocketsphinx-testdata is not installed");
        return;
    }
    const QByteArray samples = file.readAll().mid(44);
    const service::TranscriptionRelay relay(
        {engine->baseUrl() + "/audio/transcriptions", service::defaultLocalTranscribeModel, {}});
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const service::Transcription heard = relay.transcribe(samples, "en");
        if (!heard.ok() || !heard.text.contains("disposed")) {
            state.SkipWithError(qPrintable("wrong words: " + heard.text + heard.error));
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_Transcription)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
