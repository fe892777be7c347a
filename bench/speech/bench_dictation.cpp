// SPDX-License-Identifier: GPL-3.0-or-later
// Dictation of recordings through the path the watch takes: AudioFileSource, Dictation, the
// recognition thread and PocketSphinx with the en-us model (benchmarks, not tests).
//   BM_ModelLoad                     the first utterance of the process, which loads the model:
//                                    model_load_ms, and resident memory before the Dictation
//                                    is made, once the model is in and after the utterance
//   BM_RealTimeFactor/<recording>    start() to the final words with the audio given as fast as
//                                    it is read, over the recording's length (model loaded)
//   BM_EndOfSpeechDelay/<recording>  the recording at its own pace, then 2 s of a quiet room:
//                                    the end of speech to the final words, as the speaker feels
//                                    it. Speech ends with the last 10 ms frame whose RMS is above
//                                    5% (-26 dB) of the loudest frame's.
// Every run checks the final words: a recognition that goes wrong is reported, never timed.
#include "ResidentMemory.h"
#include "speech/AudioFileSource.h"
#include "speech/Dictation.h"
#include "speech/PocketSphinxRecognizer.h"
#include "support/BenchmarkRun.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using speech::AudioFileSource;
using speech::Dictation;
using testsupport::residentMiB;

namespace {

const QString kTestData = QStringLiteral("/usr/share/pocketsphinx/test/data/");

struct Recording {
    const char* name;
    QString file;
    QString words; // what the en-us model makes of it, so any change along the path shows
};

const Recording kRecordings[] = {
    {"goforward", QStringLiteral("goforward.raw"), QStringLiteral("go forward ten meters")},
    {"something", QStringLiteral("something.raw"), QStringLiteral("go somewhere and do something")},
    // The general model's reading of spoken numbers, not a transcript.
    {"numbers", QStringLiteral("numbers.raw"),
     QStringLiteral("thirty three four or six ninety two")},
};

// 16 kHz mono signed 16-bit samples of a .raw recording.
QByteArray rawSamples(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double audioSeconds(const QByteArray& samples) {
    return double(samples.size()) / sizeof(qint16) / speech::kSampleRate;
}

// The end of the last 10 ms frame louder than 5% of the loudest frame, in seconds.
double speechEndSeconds(const QByteArray& samples) {
    constexpr qsizetype kFrame = speech::kSampleRate / 100;
    const auto* first = reinterpret_cast<const qint16*>(samples.constData());
    const qsizetype frames = samples.size() / qsizetype(sizeof(qint16)) / kFrame;
    std::vector<double> rms(size_t(frames), 0.0);
    for (qsizetype frame = 0; frame < frames; ++frame) {
        double energy = 0;
        for (qsizetype i = 0; i < kFrame; ++i)
            energy += double(first[frame * kFrame + i]) * first[frame * kFrame + i];
        rms[size_t(frame)] = std::sqrt(energy / kFrame);
    }
    const double threshold = 0.05 * *std::max_element(rms.begin(), rms.end());
    const auto last =
        std::find_if(rms.rbegin(), rms.rend(), [&](double r) { return r > threshold; });
    return double(rms.rend() - last) / 100.0;
}

// A room after the speaker stops: faint noise about as loud as the recordings' own floor
// (RMS near 30), since a microphone never gives digital zeros.
QByteArray quietRoom(double seconds) {
    std::minstd_rand random(1);
    std::uniform_int_distribution<int> level(-50, 50);
    QByteArray samples(qsizetype(seconds * speech::kSampleRate) * qsizetype(sizeof(qint16)), '\0');
    auto* sample = reinterpret_cast<qint16*>(samples.data());
    for (qsizetype i = 0; i < samples.size() / qsizetype(sizeof(qint16)); ++i)
        sample[i] = qint16(level(random));
    return samples;
}

// PocketSphinx as the dictation uses it, timing how long its model takes to load and noting
// the resident memory once it is in. It lives on the recognition thread.
class TimedLoadRecognizer : public speech::SpeechRecognizer {
public:
    static inline std::atomic<double> loadMs{0};
    static inline std::atomic<double> loadedMiB{0};

    std::optional<speech::DictationFailure> load() override {
        QElapsedTimer timer;
        timer.start();
        std::optional<speech::DictationFailure> failure = recognizer_.load();
        loadMs = double(timer.nsecsElapsed()) / 1e6;
        loadedMiB = residentMiB("VmRSS");
        return failure;
    }
    void beginUtterance() override { recognizer_.beginUtterance(); }
    Progress feed(std::span<const qint16> samples) override { return recognizer_.feed(samples); }
    QString endUtterance() override { return recognizer_.endUtterance(); }

private:
    speech::PocketSphinxRecognizer recognizer_;
};

// One Dictation for the whole run, so the model is loaded once as in the watch.
class Rig {
public:
    struct Outcome {
        bool finished = false;
        QString text; // the final words, or that there are none
        double seconds = 0;
    };

    explicit Rig(std::chrono::milliseconds keepModelFor = Dictation::kKeepModelFor)
        : dictation_([this] { return std::make_unique<AudioFileSource>(path_, pace_); },
                     [] { return std::make_unique<TimedLoadRecognizer>(); }, QStringLiteral("en"),
                     nullptr, keepModelFor) {}

    // start() to the final words.
    Outcome dictate(const QString& path, AudioFileSource::Pace pace) {
        path_ = path;
        pace_ = pace;
        Outcome outcome;
        QEventLoop loop;
        QElapsedTimer timer;
        const QMetaObject::Connection ended =
            QObject::connect(&dictation_, &Dictation::stateChanged, &loop, [&] {
                const Dictation::State state = dictation_.state();
                if (state != Dictation::State::Finished && state != Dictation::State::Failed)
                    return;
                outcome.seconds = double(timer.nsecsElapsed()) / 1e9;
                outcome.finished = state == Dictation::State::Finished;
                // Why is in the diagnostic line the dictation wrote.
                outcome.text = outcome.finished
                                   ? dictation_.words()
                                   : QStringLiteral("problem %1, as the line above says")
                                         .arg(int(dictation_.problem()));
                loop.quit();
            });
        // A stuck recognition is a failure to report, not a benchmark that never ends.
        QTimer::singleShot(30000, &loop, [&] {
            outcome.text = QStringLiteral("no final words within 30 s");
            loop.quit();
        });
        timer.start();
        dictation_.start();
        loop.exec();
        QObject::disconnect(ended);
        dictation_.cancel();
        return outcome;
    }

private:
    QString path_;
    AudioFileSource::Pace pace_ = AudioFileSource::Pace::Immediate;
    Dictation dictation_;
};

std::unique_ptr<Rig>& rig() {
    static std::unique_ptr<Rig> instance;
    return instance;
}

// The rig with its model in, whichever benchmark runs first.
Rig& loadedRig() {
    if (!rig()) {
        rig() = std::make_unique<Rig>();
        rig()->dictate(kTestData + kRecordings[0].file, AudioFileSource::Pace::Immediate);
    }
    return *rig();
}

// The words or the failure, as a reason to skip a benchmark.
std::optional<std::string> wrongWords(const Rig::Outcome& outcome, const QString& expected) {
    if (!outcome.finished)
        return "dictation failed: " + outcome.text.toStdString();
    if (outcome.text != expected)
        return "heard \"" + outcome.text.toStdString() + "\", not \"" + expected.toStdString() +
               "\"";
    return std::nullopt;
}

void BM_ModelLoad(benchmark::State& state) {
    const Recording& recording = kRecordings[0];
    for (auto _ : state) {
        if (rig()) {
            state.SkipWithError("the model was loaded by an earlier benchmark");
            break;
        }
        const double before = residentMiB("VmRSS");
        rig() = std::make_unique<Rig>();
        const Rig::Outcome outcome =
            rig()->dictate(kTestData + recording.file, AudioFileSource::Pace::Immediate);
        if (const auto wrong = wrongWords(outcome, recording.words)) {
            state.SkipWithError(wrong->c_str());
            break;
        }
        state.counters["model_load_ms"] = TimedLoadRecognizer::loadMs.load();
        state.counters["rss_before_MiB"] = before;
        state.counters["rss_loaded_MiB"] = TimedLoadRecognizer::loadedMiB.load();
        state.counters["rss_decoded_MiB"] = residentMiB("VmRSS");
        state.counters["peak_MiB"] = residentMiB("VmHWM");
    }
}
BENCHMARK(BM_ModelLoad)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The memory given back when an idle dictation lets its model go (a second model, beside the
// one the shared rig keeps).
void BM_ModelRelease(benchmark::State& state) {
    using namespace std::chrono_literals;
    const Recording& recording = kRecordings[0];
    for (auto _ : state) {
        Rig briefly(200ms);
        const Rig::Outcome outcome =
            briefly.dictate(kTestData + recording.file, AudioFileSource::Pace::Immediate);
        if (const auto wrong = wrongWords(outcome, recording.words)) {
            state.SkipWithError(wrong->c_str());
            break;
        }
        const double inUse = residentMiB("VmRSS");
        QEventLoop idle;
        QTimer::singleShot(1000, &idle, &QEventLoop::quit);
        idle.exec();
        state.counters["rss_in_use_MiB"] = inUse;
        state.counters["rss_released_MiB"] = residentMiB("VmRSS");
    }
}
BENCHMARK(BM_ModelRelease)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RealTimeFactor(benchmark::State& state, const Recording& recording) {
    const QString path = kTestData + recording.file;
    const QByteArray samples = rawSamples(path);
    if (samples.isEmpty()) {
        state.SkipWithError("cannot read the recording");
        return;
    }
    const double audio = audioSeconds(samples);
    Rig& dictation = loadedRig();
    double factors = 0;
    for (auto _ : state) {
        const Rig::Outcome outcome = dictation.dictate(path, AudioFileSource::Pace::Immediate);
        if (const auto wrong = wrongWords(outcome, recording.words)) {
            state.SkipWithError(wrong->c_str());
            break;
        }
        state.SetIterationTime(outcome.seconds);
        factors += outcome.seconds / audio;
    }
    state.counters["rtf"] = benchmark::Counter(factors, benchmark::Counter::kAvgIterations);
    state.counters["audio_s"] = audio;
    state.counters["rss_MiB"] = residentMiB("VmRSS");
}

void BM_EndOfSpeechDelay(benchmark::State& state, const Recording& recording) {
    const QByteArray samples = rawSamples(kTestData + recording.file);
    if (samples.isEmpty()) {
        state.SkipWithError("cannot read the recording");
        return;
    }
    const double speechEnd = speechEndSeconds(samples);
    QTemporaryDir folder;
    const QString path = folder.filePath(recording.file);
    QFile padded(path);
    if (!padded.open(QIODevice::WriteOnly) || padded.write(samples + quietRoom(2.0)) < 0) {
        state.SkipWithError("cannot write the recording followed by quiet");
        return;
    }
    padded.close();
    Rig& dictation = loadedRig();
    double delays = 0;
    double longest = 0;
    for (auto _ : state) {
        const Rig::Outcome outcome = dictation.dictate(path, AudioFileSource::Pace::RealTime);
        if (const auto wrong = wrongWords(outcome, recording.words)) {
            state.SkipWithError(wrong->c_str());
            break;
        }
        const double delayMs = (outcome.seconds - speechEnd) * 1000.0;
        delays += delayMs;
        longest = std::max(longest, delayMs);
    }
    state.counters["delay_ms"] = benchmark::Counter(delays, benchmark::Counter::kAvgIterations);
    state.counters["delay_max_ms"] = longest;
    state.counters["speech_end_ms"] = speechEnd * 1000.0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    for (const Recording& recording : kRecordings) {
        benchmark::RegisterBenchmark((std::string("BM_RealTimeFactor/") + recording.name).c_str(),
                                     BM_RealTimeFactor, recording)
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const Recording& recording : kRecordings) {
        benchmark::RegisterBenchmark((std::string("BM_EndOfSpeechDelay/") + recording.name).c_str(),
                                     BM_EndOfSpeechDelay, recording)
            ->Iterations(3)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    const int status = benchsupport::runBenchmarks(argc, argv);
    // The recognition thread ends before the application does.
    rig().reset();
    return status;
}
