// SPDX-License-Identifier: GPL-3.0-or-later
// The local model engine as parlova-service runs it, with its default models (downloaded the
// first time), on whatever cores it is given (the figures in docs/measurements.md: taskset -c 0,1):
//   BM_EngineStart            from starting the engine to both models loaded (manual time, s)
//   BM_FirstToken/relayed     a prompt through the service's relay to the first piece of the
//                             answer (manual time, ms), with tokens_per_s after it
//   BM_FirstToken/direct      the same request straight to the engine: the difference is what
//                             the relay adds
//   BM_Transcription/<whisper>  a 5.3 s recording to its words through the service's relay,
//                             told its language (ms)
//   BM_WordErrorRate/<whisper>/<language>  wer_percent of a set of recordings told their
//                             language, and the mean time of one (ms): language 0 English (the
//                             recordings of pocketsphinx-testdata with their words), 1 German,
//                             2 Turkish (espeak-ng reading questions)
//   BM_LanguageFirstLoad/<whisper>  a language's first recording, which has the engine load its
//                             Whisper folder (manual time, s)
//   BM_EngineMemory/<whisper> a fresh engine with the default chat model and the Whisper folder
//                             of English, after an answer and a transcription: engine_mb (PSS of
//                             its processes); the time from its start to both loaded (s)
// <whisper>: 0 openai/whisper-base, 1 openai/whisper-small.
// Skips with a message when the engine is not installed (scripts/setup-engine.sh).
#include "EspeakRecording.h"
#include "ServiceOptions.h"
#include "engine/EngineSupervisor.h"
#include "engine/LocalEngine.h"
#include "engine/LocalModelResponder.h"
#include "engine/LocalWhisper.h"
#include "engine/WhisperLanguageFolders.h"
#include "responders/ChatTurn.h"
#include "responders/OfflineResponder.h"
#include "responders/TranscriptionRelay.h"
#include "wire/EventWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <memory>
#include <vector>

namespace {

const int loadMilliseconds = 900000;
const char prompt[] = "Tell me about lighthouses.";
const char recording[] =
    "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0890.wav";

const char* const whisperModels[] = {"openai/whisper-base", "openai/whisper-small"};
const char* const languages[] = {"en", "de", "tr"};

struct Spoken {
    QByteArray samples; // 16 kHz mono 16-bit
    QString words;
};

QByteArray fileSamples(const QString& path, qsizetype header) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().mid(header) : QByteArray();
}

// The set of a language; empty when its recordings or espeak-ng are not there.
std::vector<Spoken> spokenSet(const QString& language) {
    std::vector<Spoken> set;
    if (language == "en") {
        const QString data = "/usr/share/pocketsphinx/test/data/";
        QFile words(data + "librivox/transcription");
        if (!words.open(QIODevice::ReadOnly))
            return {};
        // Lines as "<s> he was not an ill disposed young man </s> (file)".
        const QRegularExpression line("<s> (.*) </s> \\((\\S+)\\)");
        for (const QByteArray& text : words.readAll().split('\n'))
            if (const QRegularExpressionMatch match = line.match(QString::fromUtf8(text));
                match.hasMatch())
                set.push_back({fileSamples(data + "librivox/" + match.captured(2) + ".wav", 44),
                               match.captured(1)});
        set.push_back({fileSamples(data + "goforward.raw", 0), "go forward ten meters"});
        return set;
    }
    const QStringList questions =
        language == "de"
            ? QStringList{"Was ist die Hauptstadt von Frankreich?", "Wie wird das Wetter morgen?",
                          "Guten Morgen, wie geht es dir?", "Wie viele Tage hat eine Woche?",
                          "Erzähl mir etwas über Leuchttürme."}
            : QStringList{"Fransa'nın başkenti neresidir?", "Yarın hava nasıl olacak?",
                          "Günaydın, nasılsın?", "Bir haftada kaç gün vardır?",
                          "Bana deniz fenerlerini anlat."};
    for (const QString& question : questions) {
        const QByteArray samples = servicetest::espeakRecording(language, question);
        if (samples.isEmpty())
            return {};
        set.push_back({samples, question});
    }
    return set;
}

// Lower case words without punctuation; "Mr." and figures as the English words say them.
QStringList normalWords(QString text) {
    text = text.toLower().remove(QChar(0x0307)); // Turkish İ lowered leaves a dot above
    text.replace(QRegularExpression("['’]"), "");
    text.replace(QRegularExpression("[^\\w]+"), " ");
    QStringList words = text.split(' ', Qt::SkipEmptyParts);
    for (QString& word : words)
        if (word == "mr")
            word = "mister";
        else if (word == "10")
            word = "ten";
    return words;
}

// Word-level edit distance.
qsizetype wordErrors(const QStringList& said, const QStringList& heard) {
    std::vector<qsizetype> row(size_t(heard.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = qsizetype(j);
    for (qsizetype i = 1; i <= said.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            const qsizetype above = row[size_t(j)];
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1,
                                       diagonal + (said[i - 1] == heard[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// The PSS of every process in the engine's process group, in MB.
double engineMegabytes(qint64 group) {
    double kilobytes = 0;
    for (const QString& pid : QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // After "(name)": state, parent, group.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 3 || fields[2].toLongLong() != group)
            continue;
        QFile rollup("/proc/" + pid + "/smaps_rollup");
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& entry : rollup.readAll().split('\n'))
            if (entry.startsWith("Pss:"))
                kilobytes += entry.simplified().split(' ').value(1).toDouble();
    }
    return kilobytes / 1000;
}

// A relay that tells the engine's Whisper each recording's language, as the service does.
struct LanguageRelay {
    LanguageRelay(const service::EngineSupervisor& engine, const QString& whisper,
                  const QString& ownCache = service::serviceCacheDir())
        : folders(whisper, service::huggingFaceHubCache(), ownCache),
          relay(config(engine, whisper)) {}

    service::TranscriptionConfig config(const service::EngineSupervisor& engine,
                                        const QString& whisper) {
        service::TranscriptionConfig config{
            engine.baseUrl() + "/audio/transcriptions", whisper, {}};
        config.readTimeoutSeconds = loadMilliseconds / 1000; // a folder's first load
        config.modelForLanguage = [this](const QString& language) {
            const service::WhisperModelChoice choice = folders.modelFor(language);
            problem = choice.problem;
            return choice.model;
        };
        return config;
    }

    service::WhisperLanguageFolders folders;
    QString problem;
    service::TranscriptionRelay relay;
};

service::EngineConfig defaultEngine() {
    service::LocalWhisper whisper({}, service::huggingFaceHubCache(), service::serviceCacheDir());
    return service::localEngineConfig(service::ServiceOptions{}, &whisper);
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
    LanguageRelay relay(*engine, whisperModels[state.range(0)]);
    relay.relay.transcribe(samples, "en"); // the folder's first load
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const service::Transcription heard = relay.relay.transcribe(samples, "en");
        if (!heard.ok() || !heard.text.contains("disposed") || !relay.problem.isEmpty()) {
            state.SkipWithError(
                qPrintable("wrong words: " + heard.text + heard.error + relay.problem));
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_Transcription)
    ->ArgName("whisper")
    ->DenseRange(0, 1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_WordErrorRate(benchmark::State& state) {
    service::EngineSupervisor* engine = warmEngine();
    const QString language = languages[state.range(1)];
    const std::vector<Spoken> set = spokenSet(language);
    if (!engine || set.empty()) {
        state.SkipWithError("the engine, pocketsphinx-testdata or espeak-ng is not installed");
        return;
    }
    LanguageRelay relay(*engine, whisperModels[state.range(0)]);
    relay.relay.transcribe(set.front().samples, language); // the folder's first load
    qsizetype errors = 0;
    qsizetype words = 0;
    for (auto _ : state) {
        errors = words = 0;
        QElapsedTimer clock;
        clock.start();
        for (const Spoken& spoken : set) {
            const service::Transcription heard = relay.relay.transcribe(spoken.samples, language);
            if (!heard.ok() || !relay.problem.isEmpty()) {
                state.SkipWithError(qPrintable(heard.error + relay.problem));
                return;
            }
            const QStringList said = normalWords(spoken.words);
            errors += wordErrors(said, normalWords(heard.text));
            words += said.size();
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9 / double(set.size()));
    }
    state.counters["wer_percent"] = 100.0 * double(errors) / double(words);
    state.counters["words"] = double(words);
}
BENCHMARK(BM_WordErrorRate)
    ->ArgNames({"whisper", "language"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_LanguageFirstLoad(benchmark::State& state) {
    service::EngineSupervisor* engine = warmEngine();
    const std::vector<Spoken> set = spokenSet("de");
    if (!engine || set.empty()) {
        state.SkipWithError("the engine or espeak-ng is not installed");
        return;
    }
    for (auto _ : state) {
        // A folder of its own: the engine has not loaded it yet.
        QTemporaryDir own;
        LanguageRelay relay(*engine, whisperModels[state.range(0)], own.path());
        QElapsedTimer clock;
        clock.start();
        const service::Transcription heard = relay.relay.transcribe(set.front().samples, "de");
        if (!heard.ok() || !relay.problem.isEmpty()) {
            state.SkipWithError(qPrintable(heard.error + relay.problem));
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_LanguageFirstLoad)
    ->ArgName("whisper")
    ->DenseRange(0, 1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_EngineMemory(benchmark::State& state) {
    QFile file(recording);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("pocketsphinx-testdata is not installed");
        return;
    }
    const QByteArray samples = file.readAll().mid(44);
    const QString whisper = whisperModels[state.range(0)];
    for (auto _ : state) {
        service::EngineConfig config = defaultEngine();
        const service::WhisperModelChoice english =
            service::WhisperLanguageFolders(whisper, service::huggingFaceHubCache(),
                                            service::serviceCacheDir())
                .modelFor("en");
        config.models = {service::defaultLocalModel, english.model};
        service::EngineSupervisor engine(config);
        QElapsedTimer clock;
        clock.start();
        if (!engine.start() || engine.waitFor(service::EngineState::Ready, loadMilliseconds) !=
                                   service::EngineState::Ready) {
            state.SkipWithError(qPrintable(engine.problem() + english.problem));
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        service::OfflineResponder offline(0);
        service::LocalModelResponder local(engine, {{}, service::defaultLocalModel, {}}, offline);
        service::ChatTurn turn;
        turn.prompt = prompt;
        turn.maxToken = 60;
        TimingWriter out;
        local.answer(turn, out);
        LanguageRelay relay(engine, whisper);
        const service::Transcription heard = relay.relay.transcribe(samples, "en");
        if (out.failed || !heard.ok()) {
            state.SkipWithError(qPrintable("no answer or no words: " + heard.error));
            return;
        }
        state.counters["engine_mb"] = engineMegabytes(engine.enginePid());
    }
}
BENCHMARK(BM_EngineMemory)
    ->ArgName("whisper")
    ->DenseRange(0, 1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
