// SPDX-License-Identifier: GPL-3.0-or-later
// What transcription by the chat service adds after the end of speech: from the moment the
// dictation has the utterance (its final offline words) to the service's words on the main
// thread, through the watch's request, the local service on loopback and a transcription
// server that answers at once.
//   BM_TranscriptionRoundTrip/<seconds>  an utterance of that length: the round trip in ms
//                                        (manual time), and upstream_ms, the time the
//                                        transcription server itself took
// Every run checks the words: a round trip that goes wrong is reported, never timed.
#include "FakeTranscriber.h"
#include "IsolatedPreferences.h"
#include "ServiceHarness.h"
#include "platform/Endpoints.h"
#include "responders/TranscriptionRelay.h"
#include "speech/RecordingTranscriber.h"
#include "support/BenchmarkRun.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

const QString kWords = QStringLiteral("go forward ten meters");

QByteArray tone(int seconds) {
    QByteArray samples(seconds * 32000, Qt::Uninitialized);
    for (int i = 0; i < seconds * 16000; ++i)
        qToLittleEndian(qint16(6000 * std::sin(i * 300.0 * 2 * M_PI / 16000)),
                        samples.data() + 2 * i);
    return samples;
}

void BM_TranscriptionRoundTrip(benchmark::State& state) {
    testsupport::FakeTranscriber upstream;
    service::TranscriptionRelay relay({upstream.url(), "whisper-1", {}});
    servicetest::RunningService service(nullptr, nullptr, 32, {}, {}, &relay);
    const servicetest::Reply registered = servicetest::exchange(
        service.http.port(), {"POST", "/api/users/register", "application/x-www-form-urlencoded",
                              "apple_id=&device_id=bench&email=&language=en&password="});
    const QString token = servicetest::jsonOf(registered.body).value("token").toString();
    const QString base = QString("http://127.0.0.1:%1").arg(service.http.port());
    platform::ServiceAddressOverride addresses(base + "/api", base);
    testsupport::IsolatedPreferences preferences;
    preferences.useFreshFile();
    speech::RecordingTranscriber transcriber([token] { return std::optional<QString>(token); });
    transcriber.setOffered(true);
    transcriber.setAllowed(true);
    const QByteArray samples = tone(int(state.range(0)));

    for (auto _ : state) {
        QEventLoop loop;
        QString words;
        bool failed = false;
        QObject::connect(&transcriber, &speech::RecordingTranscriber::transcribed, &loop,
                         [&](const QString& text) {
                             words = text;
                             loop.quit();
                         });
        QObject::connect(&transcriber, &speech::RecordingTranscriber::failed, &loop, [&] {
            failed = true;
            loop.quit();
        });
        QElapsedTimer clock;
        clock.start();
        transcriber.transcribe(samples, QStringLiteral("en"));
        loop.exec();
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (failed || words != kWords) {
            state.SkipWithError("the service gave no words, or others");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["upstream_ms"] = benchmark::Counter(upstream.handlingMs());
    state.counters["wav_KiB"] = (samples.size() + 44) / 1024.0;
}

} // namespace

BENCHMARK(BM_TranscriptionRoundTrip)
    ->Arg(3)
    ->Arg(10)
    ->Arg(60)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return benchsupport::runBenchmarks(argc, argv);
}
