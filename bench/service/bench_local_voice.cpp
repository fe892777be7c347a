// SPDX-License-Identifier: GPL-3.0-or-later
// The installed Piper voice as parlova-service runs it (one run of its program for each text),
// on whatever cores it is given (the figures in docs/measurements.md: taskset -c 0,1):
//   BM_VoiceSound/<words>   a text to its whole WAV file, which the watch plays at once (ms),
//                           with the seconds of speech it holds (audio_s)
// Skips with a message when the voice is not installed (scripts/setup-engine.sh).
#include "ServiceOptions.h"
#include "engine/LocalEngine.h"
#include "engine/VoiceEngine.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

const char* const texts[] = {
    "Paris.",
    "The capital of France is Paris, a city on the Seine.",
    "Lighthouses guide ships along dangerous coasts at night; many of them still stand, though "
    "most now run without a keeper.",
};

void BM_VoiceSound(benchmark::State& state) {
    service::VoiceEngine voice(service::localVoiceConfig(service::ServiceOptions{}));
    if (!voice.installed()) {
        state.SkipWithError("the Piper voice is not installed (scripts/setup-engine.sh)");
        return;
    }
    const QString text = texts[state.range(0)];
    double audioSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const service::SpokenAudio audio = voice.speak(text);
        if (!audio.ok()) {
            state.SkipWithError(qPrintable(audio.error));
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // 22.05 kHz mono 16-bit after a 44-byte header.
        audioSeconds = double(audio.wav.size() - 44) / (22050 * 2);
    }
    state.counters["audio_s"] = audioSeconds;
    state.counters["words"] = double(text.split(' ').size());
}
BENCHMARK(BM_VoiceSound)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
