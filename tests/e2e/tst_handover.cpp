// SPDX-License-Identifier: GPL-3.0-or-later
// parlova-watch itself, as separate processes on a real X display (Xvfb): --listen from the
// first start, later starts that hand their options over instead of opening a window, and a
// start after a crash.
#include "ChildProgram.h"
#include "LoopbackPort.h"
#include "PrivateKeyring.h"
#include "XInput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <optional>

namespace {

const QString watchProgram = QStringLiteral(PARLOVA_WATCH_PATH);
const QString handedOverLine =
    QStringLiteral("parlova-watch: handed over to the watch window already open\n");

struct Start {
    int exitCode = -1;
    QString output;
};

} // namespace

class TestHandOver : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    // Taken first and let go last: the service on the build's port is this test's alone.
    std::optional<testsupport::PortTurn> portTurn_;
    harness::PrivateKeyring keyring_;
    harness::ChildProgram service_;
    harness::ChildProgram phone_;
    harness::ChildProgram watch_;
    QProcessEnvironment environment_;

    QString runtime() const { return home_.filePath("runtime"); }
    QString transcriptFile() const { return home_.filePath("transcript.txt"); }
    bool transcriptHas(const QString& line) const {
        QFile file(transcriptFile());
        return file.open(QIODevice::ReadOnly) &&
               QString::fromUtf8(file.readAll()).split('\n').contains(line);
    }
    bool startWatch(const QStringList& arguments) {
        QFile::remove(transcriptFile());
        QFile::remove(home_.filePath("watch.log")); // logs are appended to
        return watch_.start(watchProgram, QStringList{"--transcript", transcriptFile()} + arguments,
                            environment_, home_.filePath("watch.log"));
    }
    QString watchLog() const {
        QFile file(home_.filePath("watch.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // A later start, as a person starts it from the launcher.
    Start startAgain(const QStringList& arguments,
                     const std::optional<QProcessEnvironment>& environment = std::nullopt) {
        QProcess later;
        later.setProcessEnvironment(environment.value_or(environment_));
        later.start(watchProgram, arguments);
        if (!later.waitForFinished(20000)) {
            later.kill();
            later.waitForFinished();
            return {};
        }
        return {later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1,
                QString::fromUtf8(later.readAllStandardOutput())};
    }
    int watchWindows() const {
        QProcess search;
        search.start("xdotool", {"search", "--onlyvisible", "--name", "^Parlova$"});
        search.waitForFinished();
        return int(QString::fromUtf8(search.readAllStandardOutput())
                       .split('\n', Qt::SkipEmptyParts)
                       .size());
    }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run");
        // The build's own service address: the watch has no other.
        const QUrl settings(QStringLiteral(PARLOVA_SETTINGS_BASE_URL));
        if (settings.host() != "127.0.0.1")
            QSKIP("this build talks to a service on another machine");
        const quint16 port = quint16(settings.port(80));
        // Another build tree's suite may run this test at the same time, against the same
        // port: sharing its service, this one lost it when that one ended.
        portTurn_.emplace(port);
        QVERIFY2(portTurn_->take(200000), "another test kept the service port for 200 s");

        QVERIFY(QDir().mkpath(runtime()));
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner);
        const std::optional<QString> problem = keyring_.start(home_.filePath("bus.log"));
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        environment_ = keyring_.sessionFor(QProcessEnvironment::systemEnvironment());
        environment_.insert("QT_QPA_PLATFORM", "xcb");
        environment_.remove("WAYLAND_DISPLAY");
        environment_.insert("XDG_RUNTIME_DIR", runtime());
        environment_.insert("XDG_CONFIG_HOME", home_.filePath("config"));
        environment_.insert("XDG_DATA_HOME", home_.filePath("data"));

        // A service that answers there now (a person's, not a test's) serves as well as our own.
        if (!testsupport::answersOnLoopback(port)) {
            QVERIFY(service_.start(QStringLiteral(PARLOVA_TOOLS_DIR "/service/parlova-service"),
                                   {"--port", QString::number(port), "--db", ":memory:", "--pace",
                                    "0", "--offline-responder"},
                                   QProcessEnvironment::systemEnvironment(),
                                   home_.filePath("service.log")));
            QTRY_VERIFY_WITH_TIMEOUT(testsupport::answersOnLoopback(port), 10000);
        }
        QVERIFY(phone_.start(QStringLiteral(PARLOVA_TOOLS_DIR "/phone/parlova-phone"),
                             {"--device-id", "handover-watch-device", "--socket",
                              runtime() + "/parlova-watch/phone-link"},
                             environment_, home_.filePath("phone.log")));
    }

    // Where the socket cannot be (here a file is in the folder's place), the watch says why
    // and opens its window all the same.
    void withoutTheSocketTheWindowStillOpens() {
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        QFile blocker(elsewhere.filePath("parlova-watch"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QProcessEnvironment environment = environment_;
        environment.insert("XDG_RUNTIME_DIR", elsewhere.path());
        const Start start = startAgain({"--exit-after-first-frame"}, environment);
        QCOMPARE(start.exitCode, 0);
        QVERIFY2(start.output.startsWith("Watch: Later starts cannot hand over: " +
                                         elsewhere.filePath("parlova-watch") +
                                         " is not a directory\n"),
                 qPrintable(start.output));
        QVERIFY2(start.output.contains("\nfirst frame\n"), qPrintable(start.output));
    }

    void cleanupTestCase() {
        watch_.stop();
        phone_.stop();
        service_.stop();
        keyring_.stop();
    }

    // Started with --listen, the watch listens as soon as it is signed in; nobody taps.
    void listenFromTheFirstStart() {
        QVERIFY(startWatch({"--listen", "--dictation-file",
                            QStringLiteral(PARLOVA_SPEECH_TEST_DATA "/goforward.raw")}));
        QTRY_VERIFY_WITH_TIMEOUT(transcriptHas("screen: chat"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(transcriptHas("listening: yes"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(transcriptHas("heard: go forward ten meters"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(transcriptHas("listening: no"), 30000);
        QCOMPARE(watchWindows(), 1);
    }

    // Later starts, with and without --listen, open no window: they hand over and exit 0. A
    // sheet that is open keeps its words; a closed one opens listening.
    void laterStartsHandOver() {
        const Start whileOpen = startAgain({"--listen"});
        QCOMPARE(whileOpen.exitCode, 0);
        QCOMPARE(whileOpen.output, handedOverLine);
        QVERIFY2(transcriptHas("heard: go forward ten meters") && transcriptHas("listening: no"),
                 "the open sheet keeps its words");

        harness::XInput input;
        const std::optional<quint64> window = input.findWindow("Parlova");
        QVERIFY(window);
        input.focus(*window);
        QVERIFY(input.moveTo(*window, QPoint(5, 5)) && input.key("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(transcriptHas("sheet: closed"), 10000);

        const Start listen = startAgain({"--listen"});
        QCOMPARE(listen.exitCode, 0);
        QCOMPARE(listen.output, handedOverLine);
        QTRY_VERIFY_WITH_TIMEOUT(transcriptHas("listening: yes"), 10000);

        const Start plain = startAgain({});
        QCOMPARE(plain.exitCode, 0);
        QCOMPARE(plain.output, handedOverLine);
        QCOMPARE(watchWindows(), 1);

        // Options of a process of its own: its own window, the running one left alone.
        const Start own = startAgain({"--exit-after-first-frame"});
        QCOMPARE(own.exitCode, 0);
        QVERIFY2(own.output.startsWith("Watch: A watch window is open already; this one, started "
                                       "with options of its own, opens its own\n"),
                 qPrintable(own.output));
        QVERIFY2(own.output.contains("\nfirst frame\n"), qPrintable(own.output));
        QCOMPARE(watchWindows(), 1);
        QVERIFY(watch_.running());
    }

    // A watch that crashed leaves its socket behind: the next start takes its place and opens
    // its window, and the start after it hands over to that one.
    void aStartAfterACrashTakesThePlace() {
        watch_.kill();
        QVERIFY(QFile::exists(runtime() + "/parlova-watch/instance"));
        QVERIFY(startWatch({}));
        QTRY_VERIFY_WITH_TIMEOUT(transcriptHas("screen: chat"), 60000);
        QVERIFY2(!watchLog().contains("Later starts cannot hand over"), qPrintable(watchLog()));
        const Start later = startAgain({});
        QCOMPARE(later.exitCode, 0);
        QCOMPARE(later.output, handedOverLine);
        QCOMPARE(watchWindows(), 1);
    }
};

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    TestHandOver test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_handover.moc"
