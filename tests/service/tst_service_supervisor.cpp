// SPDX-License-Identifier: GPL-3.0-or-later
// The engine supervisor with engines that cannot serve; the real engine is tst_service_engine's.
#include "ServiceTestSupport.h"
#include "engine/EngineSupervisor.h"
#include "engine/LocalModelResponder.h"
#include "responders/ChatTurn.h"
#include "responders/OfflineResponder.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <pthread.h>

using namespace service;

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
