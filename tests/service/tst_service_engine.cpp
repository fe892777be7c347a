// SPDX-License-Identifier: GPL-3.0-or-later
// The service with the real local model engine and the smallest models; skipped where
// scripts/setup-engine.sh has not installed the engine.
#include "EspeakRecording.h"
#include "LoopbackPort.h"
#include "ServiceContext.h"
#include "ServiceHarness.h"
#include "ServiceOptions.h"
#include "ServiceTestSupport.h"
#include "engine/EngineSupervisor.h"
#include "engine/LocalEngine.h"
#include "engine/LocalModelResponder.h"
#include "engine/WhisperLanguageFolders.h"
#include "responders/ChatTurn.h"
#include "responders/OfflineResponder.h"
#include "responders/TranscriptionRelay.h"
#include "speech/WavFile.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <memory>

using namespace service;
using servicetest::RecordingWriter;

namespace {

const int loadMilliseconds = 600000; // the first run downloads the models
const char chatModel[] = "HuggingFaceTB/SmolLM2-135M-Instruct";
const char whisperModel[] = "openai/whisper-tiny";

// The engine as the service runs it, loading `models`.
EngineConfig engineLoading(const QStringList& models) {
    EngineConfig config = localEngineConfig(ServiceOptions{}, nullptr);
    config.models = models;
    return config;
}

ChatTurn turn(const QString& prompt, qint64 maxToken = 60) {
    ChatTurn turn;
    turn.prompt = prompt;
    turn.maxToken = maxToken;
    return turn;
}

// The five LibriVox recordings of pocketsphinx-testdata, one after the other: 24.7 s of a
// passage that starts "And Mr. John Dashwood"; empty without them.
QByteArray recordings() {
    QByteArray samples;
    for (const char* name : {"0870", "0880", "0890", "0920", "0930"}) {
        QFile file(QString("/usr/share/pocketsphinx/test/data/librivox/"
                           "sense_and_sensibility_01_austen_64kb-%1.wav")
                       .arg(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        samples += file.readAll().mid(44);
    }
    return samples;
}

const QByteArray boundary = "E1E2E3E4-0000-4000-8000-000000000001";

QByteArray part(const QByteArray& name, const QByteArray& value) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
           value + "\r\n";
}

// Records the events and kills the engine at the first piece of the answer.
class KillingWriter final : public EventWriter {
public:
    explicit KillingWriter(const EngineSupervisor& engine) : engine_(engine) {}
    bool send(const QString& name, const QJsonValue& value) override {
        if (name == "content" && !killed) {
            killed = ::kill(pid_t(engine_.enginePid()), SIGKILL) == 0;
            contentBeforeKill = value.toString();
        }
        return recorded.send(name, value);
    }
    bool pause(double seconds) override { return recorded.pause(seconds); }

    RecordingWriter recorded;
    bool killed = false;
    QString contentBeforeKill;

private:
    const EngineSupervisor& engine_;
};

} // namespace

class ServiceEngineTest : public QObject {
    Q_OBJECT

    std::unique_ptr<EngineSupervisor> engine_;
    OfflineResponder offline_{0};

private slots:
    void initTestCase() {
        engine_ = std::make_unique<EngineSupervisor>(engineLoading({chatModel, whisperModel}));
        if (!engine_->installed())
            QSKIP("the local model engine is not installed (scripts/setup-engine.sh)");
        QVERIFY(engine_->start());
        QCOMPARE(engine_->waitFor(EngineState::Ready, loadMilliseconds), EngineState::Ready);
    }

    // The answer comes in pieces, names the capital and ends with the model's finish reason.
    void answerStreams() {
        LocalModelResponder local(*engine_, {{}, chatModel, {}}, offline_);
        RecordingWriter out;
        local.answer(turn("What is the capital of France? One short sentence."), out);
        QVERIFY2(out.names().count("content") > 1, qPrintable(out.names().join(' ')));
        QVERIFY2(out.joined("content").contains("Paris"), qPrintable(out.joined("content")));
        QCOMPARE(out.names().last(), "finish_reason");
        QVERIFY(!out.names().contains("error"));
    }

    // The answer length budget goes to the engine: a budget of 5 tokens ends at "length".
    void answerLengthBudgetIsHonoured() {
        LocalModelResponder local(*engine_, {{}, chatModel, {}}, offline_);
        RecordingWriter out;
        local.answer(turn("Tell me about lighthouses.", 5), out);
        QCOMPARE(out.value("finish_reason").toString(), "length");
        QVERIFY2(out.names().count("content") <= 5, qPrintable(out.joined("content")));
    }

    void recordingIsTranscribed() {
        QFile file("/usr/share/pocketsphinx/test/data/goforward.raw");
        if (!file.open(QIODevice::ReadOnly))
            QSKIP("pocketsphinx-testdata is not installed");
        const TranscriptionRelay relay(
            {engine_->baseUrl() + "/audio/transcriptions", whisperModel, {}});
        const Transcription heard = relay.transcribe(file.readAll(), "en");
        QVERIFY2(heard.ok(), qPrintable(heard.error));
        QVERIFY2(heard.text.contains("go forward", Qt::CaseInsensitive), qPrintable(heard.text));
    }

    // A German recording in a German interface becomes German words: Whisper is told the
    // language. Left to detect it, whisper-tiny hears espeak-ng's "Guten Morgen, wie geht es
    // dir?" as "The other two modern, VG-SV.".
    void recordingIsHeardInTheInterfaceLanguage() {
        const QByteArray spoken =
            servicetest::espeakRecording("de", "Guten Morgen, wie geht es dir?");
        if (spoken.isEmpty())
            QSKIP("espeak-ng is not installed");
        QTemporaryDir own;
        WhisperLanguageFolders folders(whisperModel, huggingFaceHubCache(), own.path());
        QString problem;
        TranscriptionConfig config{engine_->baseUrl() + "/audio/transcriptions", whisperModel, {}};
        config.modelForLanguage = [&](const QString& language) {
            const WhisperModelChoice choice = folders.modelFor(language);
            problem = choice.problem;
            return choice.model;
        };
        // The engine loads the language's folder at its first recording; its time is measured
        // by bench_local_model, not here.
        config.readTimeoutSeconds = loadMilliseconds / 1000;
        const Transcription heard = TranscriptionRelay(config).transcribe(spoken, "de");
        QCOMPARE(problem, QString());
        QVERIFY2(heard.ok(), qPrintable(heard.error));
        QVERIFY2(heard.text.contains("Guten Morgen, wie geht es", Qt::CaseInsensitive),
                 qPrintable(heard.text));
    }

    // The engine killed mid-answer: the answer fails with an error, never hangs; the engine
    // is started again and the next prompt is answered.
    void killedEngineIsStartedAgain() {
        LocalModelResponder local(*engine_, {{}, chatModel, {}}, offline_);
        const qint64 before = engine_->enginePid();
        KillingWriter out(*engine_);
        local.answer(turn("Tell me about lighthouses.", 200), out);
        QVERIFY(out.killed);
        QVERIFY2(out.recorded.names().contains("error"),
                 qPrintable(out.recorded.names().join(' ')));
        QVERIFY(out.recorded.joined("content").contains("The model server failed"));

        QTRY_VERIFY_WITH_TIMEOUT(engine_->enginePid() != before, loadMilliseconds);
        QCOMPARE(engine_->waitFor(EngineState::Ready, loadMilliseconds), EngineState::Ready);
        RecordingWriter next;
        local.answer(turn("Say hello."), next);
        QVERIFY2(!next.names().contains("error"), qPrintable(next.joined("content")));
        QVERIFY(!next.joined("content").isEmpty());
        QCOMPARE(next.names().last(), "finish_reason");
    }

    // A model name that does not exist: one clear line, then the offline responder answers,
    // saying how to get the model.
    void missingModelFallsBack() {
        EngineConfig config = engineLoading({"HuggingFaceTB/NoSuchModel-1M"});
        QString told;
        config.unavailable = [&](const QString& problem) { told = problem; };
        EngineSupervisor missing(config);
        QVERIFY(missing.start());
        QCOMPARE(missing.waitFor(EngineState::Unavailable, loadMilliseconds),
                 EngineState::Unavailable);
        QVERIFY2(told.contains("HuggingFaceTB/NoSuchModel-1M cannot be loaded"),
                 qPrintable(told + " / " + missing.problem()));
        QVERIFY2(!told.contains('\n'), qPrintable(told));

        LocalModelResponder local(missing, {{}, "HuggingFaceTB/NoSuchModel-1M", {}}, offline_);
        RecordingWriter out;
        local.answer(turn("what is 12 * 7"), out);
        const QString answer = out.joined("content");
        QVERIFY2(answer.startsWith("(The local model is not available: the model "
                                   "HuggingFaceTB/NoSuchModel-1M cannot be loaded"),
                 qPrintable(answer));
        QVERIFY2(answer.contains("Check the model's name"), qPrintable(answer));
        QVERIFY2(answer.contains("84"), qPrintable(answer));
    }

    // parlova-service with no --upstream: the engine is its child, chats and recordings go to
    // it through the service's own API, and it ends with the service.
    void serviceProgramAnswersWithTheLocalModel() {
        const quint16 port = testsupport::freePort();
        QProcess program;
        program.start(PARLOVA_SERVICE_PROGRAM,
                      {"--port", QString::number(port), "--db", ":memory:", "--model", chatModel,
                       "--transcribe-model", whisperModel});
        auto stop = qScopeGuard([&] {
            program.terminate();
            program.waitForFinished(30000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::answersOnLoopback(port), 30000);
        const servicetest::Reply registered = servicetest::exchange(
            port, {"POST", "/api/users/register", "application/x-www-form-urlencoded",
                   "apple_id=&device_id=wrist&email=&language=en&password="});
        const QByteArray token =
            servicetest::jsonOf(registered.body).value("token").toString().toUtf8();
        QVERIFY(!token.isEmpty());
        // What the model does may take long beside other builds; the service's own bounds hold.
        const auto modelCall = [&](servicetest::Call call) {
            call.readTimeoutSeconds = loadMilliseconds / 1000;
            return servicetest::exchange(port, call);
        };
        const auto transcribe = [&](const QByteArray& samples, const char* language = "en") {
            return modelCall({"POST", "/api/transcriptions?language=" + std::string(language),
                              "audio/wav", speech::wavFile(samples), token});
        };
        // A recording sent while the engine starts is told so at once, to be sent again.
        const servicetest::Reply early = transcribe(QByteArray(16000 * 2, '\0'));
        QCOMPARE(early.status, 503);
        QVERIFY2(servicetest::jsonOf(early.body).value("preparing").isDouble(), early.body.data());
        QString log;
        QTRY_VERIFY_WITH_TIMEOUT((log += QString::fromUtf8(program.readAllStandardError()))
                                     .contains("the model engine is ready"),
                                 loadMilliseconds);
        const QRegularExpressionMatch engineAt =
            QRegularExpression("engine at http://127\\.0\\.0\\.1:(\\d+)/v1").match(log);
        QVERIFY2(engineAt.hasMatch(), qPrintable(log));
        const quint16 enginePort = quint16(engineAt.captured(1).toUInt());

        // Its own engine transcribes: the recordings stay on this machine.
        const QJsonObject settings =
            servicetest::jsonOf(
                servicetest::exchange(port, {"GET", "/api/v1/parlova/settings"}).body)
                .value("list")
                .toObject();
        QCOMPARE(settings.value("transcription"), QJsonValue(true));
        QCOMPARE(settings.value("transcription_on_device"), QJsonValue(true));

        const servicetest::Reply chat =
            modelCall({"POST", "/api/chats", "multipart/form-data; boundary=" + boundary,
                       part("max_token", "60") + part("message", "What is the capital of France?") +
                           "--" + boundary + "--\r\n",
                       token});
        QCOMPARE(chat.status, 200);
        QString answer;
        for (const auto& [name, value] : servicetest::eventsOf(chat.body))
            if (name == "content")
                answer += value.toString();
        QVERIFY2(answer.contains("Paris"), qPrintable(QString::fromUtf8(chat.body)));

        const auto wordsOf = [](const servicetest::Reply& reply) {
            return servicetest::jsonOf(reply.body).value("text").toString();
        };
        const QByteArray passage = recordings();
        if (!passage.isEmpty()) {
            const servicetest::Reply start = transcribe(passage.left(3 * 16000 * 2));
            QCOMPARE(start.status, 200);
            QVERIFY2(wordsOf(start).contains("John Dashwood"), start.body.constData());
            // The longest recording, past the 30 s that the engine's Whisper hears at once:
            // the passage read three times is heard three times.
            const qsizetype minuteBytes = qsizetype(maxRecordingSeconds) * 16000 * 2;
            QByteArray minute;
            while (minute.size() < minuteBytes)
                minute += passage;
            const servicetest::Reply all = transcribe(minute.left(minuteBytes));
            QCOMPARE(all.status, 200);
            QVERIFY2(wordsOf(all).count("Dashwood") == 3, all.body.constData());
        }
        // A German interface's recording is heard in German.
        if (const QByteArray german =
                servicetest::espeakRecording("de", "Guten Morgen, wie geht es dir?");
            !german.isEmpty()) {
            const servicetest::Reply heard = transcribe(german, "de");
            QCOMPARE(heard.status, 200);
            QVERIFY2(wordsOf(heard).contains("Guten Morgen", Qt::CaseInsensitive),
                     heard.body.constData());
        }
        // Whisper makes up words for silence ("you"); it is heard as none.
        const servicetest::Reply silence = transcribe(QByteArray(5 * 16000 * 2, '\0'));
        QCOMPARE(silence.status, 200);
        QCOMPARE(wordsOf(silence), QString());

        stop.dismiss();
        program.terminate();
        QVERIFY(program.waitForFinished(30000));
        QVERIFY(!testsupport::answersOnLoopback(enginePort));
    }

    // Stopped with the service, the engine ends with the model processes it started.
    void stoppingEndsEverythingItStarted() {
        const qint64 group = engine_->enginePid();
        QVERIFY(group > 0);
        QVERIFY(::kill(pid_t(-group), 0) == 0);
        engine_->stop();
        QCOMPARE(::kill(pid_t(-group), 0), -1);
        QCOMPARE(errno, ESRCH);
    }
    void cleanupTestCase() { engine_.reset(); }
};

QTEST_GUILESS_MAIN(ServiceEngineTest)
#include "tst_service_engine.moc"
