// SPDX-License-Identifier: GPL-3.0-or-later
#include "VirtualClock.h"
#include "chat/ChatViewModel.h"
#include "platform/Diagnostics.h"
#include "platform/PathMonitor.h"
#include "support/BenchmarkRun.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int answerEvents = 10000;

class SilentPathMonitor final : public platform::PathMonitor {
public:
    void start(Handler) override {}
};

// A session whose chat already holds `messages` messages, prompts and answers in turn, with
// the next answer's number set as a send sets it.
struct Conversation {
    testsupport::VirtualClock clock;
    chat::ChatViewModel session{std::make_unique<SilentPathMonitor>()};

    explicit Conversation(int messages) {
        clock.drain();
        for (int i = 0; i < messages; ++i) {
            if (i % 2 == 0) {
                session.addUserMessage(QStringLiteral("A question of a few words"));
                session.refreshCurrentMessageId();
            } else {
                session.answerLine(
                    QStringLiteral(R"(data: {"content": "An answer of a few more words"})"));
            }
        }
        session.refreshCurrentMessageId();
    }
};

// One long answer, one content event per delivered piece, the main queue drained after each
// piece as the event loop does.
void BM_ApplyContent(benchmark::State& state) {
    platform::setDiagnosticSink([](const QString&) {});
    const QByteArray piece = "data: {\"content\": \"word \"}\n\n";
    for (auto _ : state) {
        state.PauseTiming();
        auto conversation = std::make_unique<Conversation>(int(state.range(0)));
        state.ResumeTiming();

        for (int i = 0; i < answerEvents; ++i) {
            conversation->session.stream().receiveStreamData(piece);
            conversation->clock.drain();
        }

        state.PauseTiming();
        benchmark::DoNotOptimize(conversation->session.chat()->messages.last()->message().size());
        conversation.reset();
        state.ResumeTiming();
    }
    platform::setDiagnosticSink({});
    state.SetItemsProcessed(state.iterations() * answerEvents);
}

} // namespace

BENCHMARK(BM_ApplyContent)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return benchsupport::runBenchmarks(argc, argv);
}
