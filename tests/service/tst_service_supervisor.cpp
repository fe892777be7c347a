// SPDX-License-Identifier: GPL-3.0-or-later
// The engine supervisor with engines that cannot serve; the real engine is tst_service_engine's.
#include "ServiceHarness.h"
#include "ServiceTestSupport.h"
#include "engine/EngineSupervisor.h"
#include "engine/LocalEngine.h"
#include "engine/LocalModelResponder.h"
#include "responders/ChatTurn.h"
#include "responders/OfflineResponder.h"
#include "responders/TranscriptionRelay.h"
#include "speech/WavFile.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

#include <pthread.h>

using namespace service;

namespace {

// An engine whose load reports 0 and then 43 % of a 1000 MB download, and then, as its first
// argument says: "finish" goes on to 100 % and ready once the file <program>.go is there;
// "silent" says nothing more; "repeating" sends the 43 % again and again. It transcribes any
// recording as "go forward ten meters".
const char* const downloadingEngine = R"(#!/usr/bin/python3
import http.server, json, os, sys, time
mode, go = sys.argv[1], sys.argv[0] + '.go'
class Engine(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.end_headers()
    def event(self, payload):
        self.wfile.write(b'data: ' + json.dumps(payload).encode() + b'\n\n')
        self.wfile.flush()
    def progress(self, done):
        self.event({'status': 'loading', 'model': 'm', 'stage': 'download',
                    'progress': {'current': done * 1000000, 'total': 1000000000}})
    def do_POST(self):
        if self.path == '/v1/audio/transcriptions':
            self.rfile.read(int(self.headers['Content-Length']))
            self.send_response(200)
            self.send_header('Content-Type', 'application/json')
            self.end_headers()
            self.wfile.write(b'{"text": " go forward ten meters "}')
            return
        if self.path != '/load_model':
            self.send_response(404)
            self.end_headers()
            return
        self.send_response(200)
        self.send_header('Content-Type', 'text/event-stream')
        self.end_headers()
        try:
            self.progress(0)
            self.progress(430)
            while mode != 'finish' or not os.path.exists(go):
                if mode == 'repeating':
                    self.progress(430)
                time.sleep(0.05)
            self.progress(1000)
            self.event({'status': 'ready', 'model': 'm'})
        except BrokenPipeError:  # the service gave up
            pass
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[sys.argv.index('--port') + 1])), Engine).serve_forever()
)";

// Keeps the events; lets the engine finish its load once the watch was told 43 %.
class PreparingWriter final : public EventWriter {
public:
    explicit PreparingWriter(QString go) : go_(std::move(go)) {}
    bool send(const QString& name, const QJsonValue& value) override {
        if (name == "model_preparing")
            percents.append(value.toInt(-1));
        else
            after.append(name);
        if (name == "content")
            content += value.toString();
        if (name == "model_preparing" && value.toInt() == 43)
            QFile(go_).open(QIODevice::WriteOnly);
        return true;
    }
    bool pause(double) override { return true; }

    QList<int> percents;
    QStringList after; // the other events' names
    QString content;

private:
    QString go_;
};

} // namespace

class ServiceSupervisorTest : public QObject {
    Q_OBJECT

private slots:
    // Given up with one line that says why, never started again and again.
    void engineThatCannotServeIsGivenUp_data() {
        QTest::addColumn<QByteArray>("script"); // empty: no program at all
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("problem");
        QTest::newRow("not installed")
            << QByteArray() << false << "the model engine is not installed (no ";
        QTest::newRow("exits at once") << QByteArray("#!/bin/sh\nexit 3\n") << true
                                       << "the model engine did not start in 3 tries";
        QTest::newRow("not a program") << QByteArray("#!/nonexistent/interpreter\n") << true
                                       << "the model engine did not start in 3 tries";
    }
    void engineThatCannotServeIsGivenUp() {
        QFETCH(QByteArray, script);
        QFETCH(bool, started);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        EngineConfig config;
        config.program = dir.filePath("transformers");
        config.restartPauseMilliseconds = 0;
        if (!script.isEmpty()) {
            QFile program(config.program);
            QVERIFY(program.open(QIODevice::WriteOnly));
            program.write(script);
            program.close();
            QVERIFY(program.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        QStringList told;
        config.unavailable = [&](const QString& text) { told.append(text); };
        EngineSupervisor engine(config);
        QCOMPARE(engine.start(), started);
        QCOMPARE(engine.waitFor(EngineState::Ready, 60000), EngineState::Unavailable);
        QVERIFY2(engine.problem().startsWith(problem), qPrintable(engine.problem()));
        QCOMPARE(told, QStringList{engine.problem()});
        QCOMPARE(engine.enginePid(), 0);
    }

    // An engine that dies while it loads a model is started again, as one that never
    // answered: a crash is not a model that cannot be loaded.
    void engineThatDiesWhileLoadingIsStartedAgain() {
        QTemporaryDir dir;
        EngineConfig config;
        config.program = dir.filePath("transformers");
        config.models = {"m"};
        config.restartPauseMilliseconds = 0;
        config.quickFailures = 2;
        QFile program(config.program);
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write(R"(#!/usr/bin/python3
import http.server, os, sys
open(sys.argv[0] + '.starts', 'a').write('start\n')
class Engine(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.end_headers()
    def do_POST(self):
        os._exit(1)
    def log_message(self, *args):
        pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[sys.argv.index('--port') + 1])), Engine).serve_forever()
)");
        program.close();
        QVERIFY(program.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        EngineSupervisor engine(config);
        QVERIFY(engine.start());
        QCOMPARE(engine.waitFor(EngineState::Ready, 60000), EngineState::Unavailable);
        QVERIFY2(engine.problem().startsWith("the model engine did not start in 2 tries"),
                 qPrintable(engine.problem()));
        QFile starts(config.program + ".starts");
        QVERIFY(starts.open(QIODevice::ReadOnly));
        QCOMPARE(starts.readAll().count("start"), 2);
    }

    // The engine starts with no signal blocked, whatever the service's threads block (it
    // blocks SIGTERM and SIGINT for the thread that stops it): else the engine would not hear
    // that it is to stop, and would be killed only after the grace time.
    void engineStartsWithTheSignalsAsNew() {
        QTemporaryDir dir;
        EngineConfig config;
        config.program = dir.filePath("transformers");
        config.restartPauseMilliseconds = 0;
        config.quickFailures = 1;
        const QString status = config.program + ".status";
        QFile program(config.program);
        QVERIFY(program.open(QIODevice::WriteOnly));
        // Python, as the real engine: a shell clears the mask it was started with.
        program.write("#!/usr/bin/python3\nimport sys\nopen(sys.argv[0] + '.status', 'w')"
                      ".write(open('/proc/self/status').read())\nsys.exit(3)\n");
        program.close();
        QVERIFY(program.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        sigset_t stopSignals, before;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGTERM);
        sigaddset(&stopSignals, SIGINT);
        pthread_sigmask(SIG_BLOCK, &stopSignals, &before);
        const auto restore = qScopeGuard([&] { pthread_sigmask(SIG_SETMASK, &before, nullptr); });
        EngineSupervisor engine(config);
        QVERIFY(engine.start());
        QCOMPARE(engine.waitFor(EngineState::Ready, 60000), EngineState::Unavailable);
        QFile seen(status);
        QVERIFY(seen.open(QIODevice::ReadOnly));
        const QByteArray lines = seen.readAll();
        QVERIFY2(lines.contains("SigBlk:\t0000000000000000"), lines.constData());
    }

    // A prompt sent while the model downloads is told its percentage; a download with no
    // progress for the bound ends in one line and the offline responder's answer.
    void downloadProgressReachesThePromptUntilItEnds_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("problem"); // empty: the engine gets ready
        QTest::newRow("finishes") << "finish" << QString();
        QTest::newRow("falls silent") << "silent"
                                      << "the model m cannot be loaded: no progress for 1 s";
        QTest::newRow("repeats itself") << "repeating"
                                        << "the model m cannot be loaded: no progress for 1 s";
    }
    void downloadProgressReachesThePromptUntilItEnds() {
        QFETCH(QString, mode);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        EngineConfig config;
        config.program = dir.filePath("transformers");
        config.arguments = {mode};
        config.models = {"m"};
        config.stallSeconds = 1;
        config.quickFailures = 1;
        QFile program(config.program);
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write(downloadingEngine);
        program.close();
        QVERIFY(program.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        servicetest::LogCapture log;
        config.progressed = downloadLogger();
        QStringList told;
        config.unavailable = [&](const QString& text) { told.append(text); };
        EngineSupervisor engine(config);
        QVERIFY(engine.start());
        OfflineResponder offline(0);
        LocalModelResponder local(engine, {{}, "m", {}}, offline, 60000);
        ChatTurn turn;
        turn.prompt = "what is 12 * 7";
        PreparingWriter out(config.program + ".go");
        local.answer(turn, out);

        // The prompt may come in once the download is under way.
        QVERIFY2(out.percents.contains(43), qPrintable(QString::number(out.percents.size())));
        QVERIFY(std::is_sorted(out.percents.begin(), out.percents.end()));
        QVERIFY(!out.after.isEmpty()); // the answer, or its failure, follows
        const QString lines = log.lines().join('\n') + '\n';
        QVERIFY2(lines.contains(" parlova-service: downloading m: 43 % (430 of 1000 MB)\n"),
                 qPrintable(lines));
        if (problem.isEmpty()) {
            QCOMPARE(engine.state(), EngineState::Ready);
            QCOMPARE(told, QStringList());
            return;
        }
        QCOMPARE(engine.state(), EngineState::Unavailable);
        QCOMPARE(told, QStringList{problem});
        QVERIFY2(out.content.startsWith("(The local model is not available: " + problem + "."),
                 qPrintable(out.content));
        QVERIFY2(out.content.contains("84"), qPrintable(out.content));
    }

    // A recording sent while the engine prepares its models is told how far the preparation
    // is, to be sent again; once the engine is ready it gets its words, and once the engine is
    // given up the one line that says why.
    void recordingWaitsWhileTheEnginePrepares_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("stallSeconds");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer"); // the words, or the start of the error
        QTest::newRow("gets ready") << "finish" << 60 << 200 << "go forward ten meters";
        QTest::newRow("given up") << "silent" << 2 << 502
                                  << "the local model is not available: the model m cannot be "
                                     "loaded: no progress for 2 s";
    }
    void recordingWaitsWhileTheEnginePrepares() {
        QFETCH(QString, mode);
        QFETCH(int, stallSeconds);
        QFETCH(int, status);
        QFETCH(QString, answer);
        QTemporaryDir dir;
        EngineConfig config;
        config.program = dir.filePath("transformers");
        config.arguments = {mode};
        config.models = {"m"};
        config.stallSeconds = stallSeconds;
        config.quickFailures = 1;
        QFile program(config.program);
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write(downloadingEngine);
        program.close();
        QVERIFY(program.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        servicetest::LogCapture log;
        EngineSupervisor engine(config);
        TranscriptionRelay relay({engine.baseUrl() + "/audio/transcriptions", "m", {}});
        servicetest::RunningService service(nullptr, nullptr, 32, {}, {}, &relay, &engine);
        const quint16 port = service.http.port();
        const QByteArray token =
            servicetest::jsonOf(
                servicetest::exchange(port, {"POST", "/api/users/register",
                                             "application/x-www-form-urlencoded",
                                             "apple_id=&device_id=wrist&email=&language=en"
                                             "&password="})
                    .body)
                .value("token")
                .toString()
                .toUtf8();
        QByteArray samples(16000, '\0');
        for (qsizetype i = 0; i < samples.size(); i += 4)
            samples[i + 1] = char(0x30); // loud enough not to be silence
        const auto send = [&] {
            return servicetest::exchange(port, {"POST", "/api/transcriptions?language=en",
                                                "audio/wav", speech::wavFile(samples), token});
        };
        QVERIFY(engine.start());

        const servicetest::Reply starting = send();
        QCOMPARE(starting.status, 503);
        QVERIFY2(servicetest::jsonOf(starting.body).value("preparing").isDouble(),
                 starting.body.constData());
        if (mode == "finish") {
            QTRY_COMPARE_WITH_TIMEOUT(engine.loadProgress().percent(), 43, 30000);
            const servicetest::Reply preparing = send();
            QCOMPARE(preparing.status, 503);
            QCOMPARE(servicetest::jsonOf(preparing.body).value("preparing").toInt(-1), 43);
            QFile(config.program + ".go").open(QIODevice::WriteOnly);
            QCOMPARE(engine.waitFor(EngineState::Ready, 30000), EngineState::Ready);
        } else {
            QCOMPARE(engine.waitFor(EngineState::Ready, 30000), EngineState::Unavailable);
        }
        const servicetest::Reply last = send();
        QCOMPARE(last.status, status);
        const QJsonObject body = servicetest::jsonOf(last.body);
        const QString said = body.value(status == 200 ? "text" : "error").toString();
        QVERIFY2(said.startsWith(answer), qPrintable(last.body));
    }

    // The offline responder answers instead, after a line that says how to get the engine.
    void withoutTheEngineTheOfflineResponderAnswers() {
        QTemporaryDir dir;
        EngineConfig config;
        config.program = dir.filePath("transformers");
        EngineSupervisor engine(config);
        QVERIFY(!engine.start());
        OfflineResponder offline(0);
        LocalModelResponder local(engine, {{}, "m", {}}, offline);
        ChatTurn turn;
        turn.prompt = "what is 12 * 7";
        servicetest::RecordingWriter out;
        local.answer(turn, out);
        const QString answer = out.joined("content");
        QVERIFY2(answer.startsWith("(The local model is not available: the model engine is not "
                                   "installed (no " +
                                   config.program + "). To add it, run parlova-setup-engine"),
                 qPrintable(answer));
        QVERIFY2(answer.contains("84"), qPrintable(answer));
        QCOMPARE(out.names().last(), "finish_reason");
    }
};

QTEST_GUILESS_MAIN(ServiceSupervisorTest)
#include "tst_service_supervisor.moc"
