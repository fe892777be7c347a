// SPDX-License-Identifier: GPL-3.0-or-later
// Read-aloud with the real voice (speech-dispatcher and espeak-ng) into a private PulseAudio
// daemon's null sink, through the path the watch takes: the chat session, the conversation's
// rows, ReadAloud and SpeechSynthesizer (benchmarks, not tests).
//   BM_FirstSentenceToSpeech  an answer streams in; from the piece that completes its first
//                             sentence to the engine reporting that it began to say it
//                             (started_ms), and to the first sound of it arriving from the
//                             speaker's monitor (sound_ms, which includes up to 50 ms of the
//                             recorder's own latency). The engine is started before.
//   BM_EngineStart            prepare() of a new voice to its ready(): the engine opens on its
//                             thread (the first in the process also starts speech-dispatcher)
//                             and the voice is chosen.
#include "PrivateSoundServer.h"
#include "ScriptedHttpServer.h"
#include "chat/ChatViewModel.h"
#include "devices/SpeechSynthesizer.h"
#include "platform/Endpoints.h"
#include "platform/Preferences.h"
#include "support/BenchmarkRun.h"
#include "ui/common/ReadAloudSettings.h"
#include "ui/conversation/ConversationRows.h"
#include "ui/readaloud/ReadAloud.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <optional>

namespace {

harness::PrivateSoundServer* soundServer = nullptr;

// Spins the event loop until `done` or `timeoutMs` passed.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void pauseFor(int ms) {
    spinUntil([] { return false; }, ms);
}

bool loud(const QByteArray& audio) {
    const auto* samples = reinterpret_cast<const qint16*>(audio.constData());
    for (qsizetype i = 0; i < audio.size() / 2; ++i)
        if (std::abs(int(samples[i])) > 1000)
            return true;
    return false;
}

QString contentLine(const QString& text) {
    return QStringLiteral("data: ") +
           QString::fromUtf8(
               QJsonDocument(QJsonObject{{"content", text}}).toJson(QJsonDocument::Compact));
}

// Prepares `voice` for English; false when it cannot speak it.
bool prepared(devices::SpeechSynthesizer& voice) {
    std::optional<bool> ready;
    const QObject scope;
    QObject::connect(&voice, &speech::SpeechOutput::ready, &scope, [&] { ready = true; });
    QObject::connect(&voice, &speech::SpeechOutput::failed, &scope, [&] { ready = false; });
    voice.prepare(QStringLiteral("en"));
    return spinUntil([&] { return ready.has_value(); }, 30000) && *ready;
}

void BM_EngineStart(benchmark::State& state) {
    for (auto _ : state) {
        devices::SpeechSynthesizer voice;
        QElapsedTimer clock;
        clock.start();
        const bool ready = prepared(voice);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!ready) {
            state.SkipWithError("no voice for English");
            return;
        }
    }
}
BENCHMARK(BM_EngineStart)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FirstSentenceToSpeech(benchmark::State& state) {
    QTemporaryDir preferencesDir;
    platform::Preferences::setSharedFile(preferencesDir.filePath(QStringLiteral("p.ini")));
    testsupport::ScriptedHttpServer server;
    server.listen();
    const platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
    chat::ChatViewModel session;
    ui::ConversationRows rows;
    rows.setSourceModel(session.messages());
    ui::ReadAloudSettings settings;
    settings.setReadAnswersAloud(true);
    ui::ReadAloud reader(session, rows, settings);
    devices::SpeechSynthesizer voice;
    if (!prepared(voice)) {
        state.SkipWithError("no voice for English");
        return;
    }
    reader.setLanguage(QStringLiteral("en"));
    reader.setVoice(&voice);
    bool begun = false;
    QObject::connect(&voice, &speech::SpeechOutput::started, [&] { begun = true; });

    QProcess recorder;
    if (soundServer->record(recorder)) {
        state.SkipWithError("the speaker cannot be recorded");
        return;
    }
    double startedTotal = 0;
    double soundTotal = 0;
    for (auto _ : state) {
        testsupport::ScriptedReply held;
        held.silent = true;
        server.enqueue(held);
        session.setFirstMessage(false);
        session.addUserMessage(QStringLiteral("Tell me"));
        session.requestAnswer(QStringLiteral("Tell me"));
        spinUntil([&] { return session.requestRunning(); });
        session.answerLine(contentLine(QStringLiteral("The lighthouse keeps its lamp")));
        pauseFor(50);
        recorder.readAllStandardOutput();
        begun = false;

        QElapsedTimer clock;
        clock.start();
        session.answerLine(contentLine(QStringLiteral(" turning all night. Ships")));
        double started = -1;
        const bool heard = spinUntil([&] {
            if (begun && started < 0)
                started = double(clock.nsecsElapsed()) / 1e6;
            return loud(recorder.readAllStandardOutput());
        });
        const double sound = double(clock.nsecsElapsed()) / 1e6;
        if (!heard || started < 0) {
            state.SkipWithError("the voice was not heard");
            return;
        }
        state.SetIterationTime(sound / 1000);
        startedTotal += started;
        soundTotal += sound;

        reader.stop();
        session.stop();
        spinUntil([&] { return !session.requestRunning(); });
        session.reset();
        // Lets the speaker fall quiet before the next answer.
        pauseFor(700);
        recorder.readAllStandardOutput();
    }
    state.counters["started_ms"] = startedTotal / double(state.iterations());
    state.counters["sound_ms"] = soundTotal / double(state.iterations());
    recorder.kill();
    recorder.waitForFinished();
}
BENCHMARK(BM_FirstSentenceToSpeech)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    harness::PrivateSoundServer server;
    if (const std::optional<QString> problem = server.start()) {
        std::fprintf(stderr, "bench_readaloud: %s\n", qPrintable(*problem));
        return 1;
    }
    soundServer = &server;
    // speech-dispatcher is started by its client in the runtime folder, so it is this run's.
    const QProcessEnvironment environment = server.clientEnvironment();
    for (const char* name : {"PULSE_SERVER", "PULSE_CLIENTCONFIG", "XDG_RUNTIME_DIR"})
        qputenv(name, environment.value(QString::fromLatin1(name)).toLocal8Bit());
    QCoreApplication application(argc, argv);
    const int status = benchsupport::runBenchmarks(argc, argv);
    QFile pidFile(environment.value(QStringLiteral("XDG_RUNTIME_DIR")) +
                  QStringLiteral("/speech-dispatcher/pid/speech-dispatcher.pid"));
    if (pidFile.open(QIODevice::ReadOnly))
        if (const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong()); pid > 1)
            ::kill(pid, SIGTERM);
    return status;
}
