// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopbackPort.h"
#include "history/HistoryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// What one program left behind. The exit code stays at -1 when it could not be started, crashed or
// ran too long, a value that none of the tests expect, so such a run cannot pass as a result. The
// other fields hold standard output and standard error, kept apart because the tests check which
// one was used.
struct Run {
    int exitCode = -1;
    QString output;
    QString errors;
};

// The per-user places of a throw-away home, as the programs find them.
QProcessEnvironment environmentIn(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Nor the session bus: a sign-out here must not reach the real keyring.
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        environment.remove(name);
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("XDG_DATA_HOME", home + "/data");
    environment.insert("XDG_STATE_HOME", home + "/state");
    return environment;
}

// `path` with "{home}" standing for `home`.
QString inHome(QString path, const QString& home) {
    // The path is taken by value, so the replacement changes a copy and the template can be used
    // again. A text without the placeholder comes back as it was.
    return path.replace("{home}", home);
}

// Creates the missing folders first, because QFile does not. The chain stops at the first step
// that fails, and the four bytes of "kept" must all be written. They are no SQLite database, so a
// reset has to work by file and not by content.
bool makeFile(const QString& path) {
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) &&
           file.write("kept") == 4;
}

// Stand-ins for the programs that scripts/run.sh starts. The watch names the service it uses
// (STUB_PORT); the first one stays open until STUB_DIR/close exists and writes a line longer
// than a hand-over's before it, a later one hands over as the real one does.
constexpr char watchStub[] = R"(#!/bin/sh
if [ "$1" = --version ]; then echo "settings service: http://127.0.0.1:$STUB_PORT"; exit 0; fi
if [ -e "$STUB_DIR/window-open" ]; then
    echo "parlova-watch: handed over to the watch window already open"
    exit 0
fi
: >"$STUB_DIR/window-open"
printf 'first window, before the hand-over %0100d\n' 0
while [ ! -e "$STUB_DIR/close" ]; do sleep 0.05; done
echo "first window, after the hand-over"
)";
constexpr char serviceStub[] = "#!/bin/sh\nexit 1\n";
constexpr char phoneStub[] = "#!/bin/sh\necho \"phone started\"\nexec sleep 600\n";

// A service that reports its model's download and then serves on its --port until it ends.
constexpr char downloadingServiceStub[] = R"(#!/usr/bin/python3
import socket, sys
port = int(sys.argv[sys.argv.index('--port') + 1])
for line in ('the model engine loads m (downloaded into the Hugging Face cache the first time)',
             'downloading m: 0 % (0 of 694 MB)', 'downloading m: 45 % (312 of 694 MB)',
             'downloading m: 100 % (694 of 694 MB)',
             'the model engine is ready (33.3 s after its start)'):
    print('2027-01-05T03:27:46.188Z parlova-service: ' + line, file=sys.stderr, flush=True)
server = socket.create_server(('127.0.0.1', port))
while True:
    server.accept()[0].close()
)";

// Stand-ins for what scripts/run.sh --demo calls in its source tree: the set-up records what it
// was asked to build, the demo prints its arguments one a line.
constexpr char setupStub[] = "#!/bin/sh\necho \"$*\" >\"$(dirname \"$0\")/setup-asked\"\n";
constexpr char demoStub[] = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n";

bool writeProgram(const QString& path, const char* text) {
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) &&
           file.write(text) == qint64(qstrlen(text)) &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

// Help, version, usage errors and resets of every program: exit 0 or 2, the usage printed,
// and no display needed (nothing names one, as in a terminal over ssh).
class TestCommandLines : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    // Nothing a command line does here may touch the real home.
    Run run(const QString& program, const QStringList& arguments, const QString& home = {}) {
        QProcess process;
        // Has to be set before start(). Without a home of its own a run shares home_, which is
        // enough for command lines that are not expected to store anything.
        process.setProcessEnvironment(environmentIn(home.isEmpty() ? home_.path() : home));
        process.start(program, arguments);
        Run result;
        // False also covers a program that did not start or is still running after 30 seconds. The
        // result then keeps -1 and empty texts, and the QProcess destructor kills what is left.
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
            return result;
        result.exitCode = process.exitCode();
        result.output = QString::fromUtf8(process.readAllStandardOutput());
        result.errors = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

private slots:
    void answersAndRefuses_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("output");
        QTest::addColumn<QStringList>("errors");

        const QString watch = QStringLiteral(PARLOVA_WATCH_PATH);
        const QString service = QStringLiteral(PARLOVA_SERVICE_PATH);
        const QString phone = QStringLiteral(PARLOVA_PHONE_PATH);
        const QString demo = QStringLiteral(PARLOVA_DEMO_PATH);
        const QString version = QStringLiteral(PARLOVA_VERSION);
        const QString usage = QStringLiteral("Usage: ");
        const QStringList none;

        QTest::newRow("watch --help")
            << watch << QStringList{"--help"} << 0 << QStringList{"Usage: parlova-watch [options]",
                                                                  "--sign-out",
                                                                  "chat history",
                                                                  "--transcript",
                                                                  "--round",
                                                                  "--dictation-file <file>",
                                                                  "--listen"}
            << none;
        QTest::newRow("watch --version") << watch << QStringList{"--version"} << 0
                                         << QStringList{"parlova-watch " + version + "\n",
                                                        "chat API: http", "settings service: http"}
                                         << none;
        QTest::newRow("watch unknown option")
            << watch << QStringList{"--colour"} << 2 << none
            << QStringList{"parlova-watch: Unknown option 'colour'.", usage};
        QTest::newRow("watch extra argument")
            << watch << QStringList{"--sign-out", "now"} << 2 << none
            << QStringList{"parlova-watch: unexpected argument now", usage};
        QTest::newRow("watch option without its value")
            << watch << QStringList{"--transcript"} << 2 << none
            << QStringList{"Missing value after '--transcript'.", usage};
        QTest::newRow("watch recording without its file")
            << watch << QStringList{"--dictation-file"} << 2 << none
            << QStringList{"Missing value after '--dictation-file'.", usage};
        QTest::newRow("watch screenshot alone")
            << watch << QStringList{"--screenshot", "shot.png"} << 2 << none
            << QStringList{"--screenshot needs --transcript", usage};

        QTest::newRow("service --help") << service << QStringList{"--help"} << 0
                                        << QStringList{usage,
                                                       "--upstream <url>",
                                                       "--system-prompt <text>",
                                                       "--transcribe-upstream <url>",
                                                       "--transcribe-model <name>",
                                                       "--reset"}
                                        << none;
        QTest::newRow("service --version") << service << QStringList{"--version"} << 0
                                           << QStringList{"parlova-service " + version} << none;
        QTest::newRow("service unknown option") << service << QStringList{"--colour"} << 2 << none
                                                << QStringList{"Unknown option 'colour'.", usage};
        QTest::newRow("service extra argument")
            << service << QStringList{"--pace", "0", "now"} << 2 << none
            << QStringList{"unexpected argument: now", usage};
        QTest::newRow("service bad value")
            << service << QStringList{"--port", "0"} << 2 << none
            << QStringList{"--port needs a number from 1 to 65535", usage};
        QTest::newRow("service system prompt with the offline responder")
            << service << QStringList{"--offline-responder", "--system-prompt", "Be brief."} << 2
            << none
            << QStringList{
                   "--model, --system-prompt and --engine do not apply with --offline-responder",
                   usage};
        QTest::newRow("service transcription over plain http to another host")
            << service
            << QStringList{"--transcribe-upstream",
                           "http://speech.example.org/v1/audio/transcriptions"}
            << 2 << none
            << QStringList{
                   "--transcribe-upstream must use https for a host other than this machine",
                   usage};
        QTest::newRow("service transcription model with the offline responder")
            << service << QStringList{"--offline-responder", "--transcribe-model", "whisper-1"} << 2
            << none
            << QStringList{"--transcribe-model needs --transcribe-upstream with "
                           "--offline-responder",
                           usage};
        QTest::newRow("service key file without any server")
            << service << QStringList{"--api-key-file", "key.txt"} << 2 << none
            << QStringList{"--api-key-file only applies with --upstream or --transcribe-upstream",
                           usage};
        QTest::newRow("service reset of no file")
            << service << QStringList{"--reset", "--db", ":memory:"} << 2 << none
            << QStringList{"--reset needs a database file, not :memory:", usage};

        QTest::newRow("phone --help") << phone << QStringList{"--help"} << 0
                                      << QStringList{usage, "--device-id <id>", "--reset"} << none;
        QTest::newRow("phone --version") << phone << QStringList{"--version"} << 0
                                         << QStringList{"parlova-phone " + version} << none;
        QTest::newRow("phone unknown option")
            << phone << QStringList{"--colour"} << 2 << none
            << QStringList{"parlova-phone: Unknown option 'colour'.", usage};
        QTest::newRow("phone extra argument")
            << phone << QStringList{"--once", "now"} << 2 << none
            << QStringList{"parlova-phone: unexpected argument now", usage};

        QTest::newRow("demo --help") << demo << QStringList{"--help"} << 0
                                     << QStringList{"Usage: parlova-demo [options] [prompt]",
                                                    "--dictate <file>",
                                                    "--history",
                                                    "--in-last-chat <prompt>",
                                                    "--screenshot <file>",
                                                    "--read-aloud <file>",
                                                    "--round",
                                                    "--prefix <dir>",
                                                    "--upstream <url>",
                                                    "--system-prompt <text>",
                                                    "--listen",
                                                    "--transcribe-upstream <url>",
                                                    "--transcribe-model <name>"}
                                     << none;
        QTest::newRow("demo without a prompt")
            << demo << QStringList{"--round"} << 2 << none
            << QStringList{"parlova-demo: give either a prompt or --dictate FILE", usage};
        QTest::newRow("demo with a prompt and a recording")
            << demo << QStringList{"--dictate", demo, "Hello"} << 2 << none
            << QStringList{"parlova-demo: give either a prompt or --dictate FILE", usage};
        QTest::newRow("demo with a recording it cannot read")
            << demo << QStringList{"--dictate", "/nonexistent/recording.raw"} << 2 << none
            << QStringList{"parlova-demo: cannot read the recording /nonexistent/recording.raw",
                           usage};
        QTest::newRow("demo listening for a typed prompt")
            << demo << QStringList{"--listen", "Hello"} << 2 << none
            << QStringList{"parlova-demo: --listen needs --dictate FILE, the words the watch hears",
                           usage};
        QTest::newRow("demo --history with a prompt")
            << demo << QStringList{"--history", "Hello"} << 2 << none
            << QStringList{"parlova-demo: give only one of a prompt, --dictate FILE, --history "
                           "and --in-last-chat PROMPT",
                           usage};
        QTest::newRow("demo --history and --in-last-chat")
            << demo << QStringList{"--history", "--in-last-chat", "Again"} << 2 << none
            << QStringList{"parlova-demo: give only one of a prompt, --dictate FILE, --history "
                           "and --in-last-chat PROMPT",
                           usage};
        QTest::newRow("demo --in-last-chat without its prompt")
            << demo << QStringList{"--in-last-chat"} << 2 << none
            << QStringList{"parlova-demo: Missing value after '--in-last-chat'.", usage};
        QTest::newRow("demo saving the reading where it cannot")
            << demo << QStringList{"--read-aloud", "/nonexistent/reading.wav", "Hello"} << 2 << none
            << QStringList{"parlova-demo: cannot save the reading in /nonexistent", usage};
        QTest::newRow("demo with two prompts")
            << demo << QStringList{"Hello", "again"} << 2 << none
            << QStringList{"parlova-demo: unexpected argument again", usage};
        QTest::newRow("demo --in-last-chat with a recording")
            << demo << QStringList{"--in-last-chat", "Again", "--dictate", demo} << 2 << none
            << QStringList{"parlova-demo: give only one of a prompt, --dictate FILE, --history "
                           "and --in-last-chat PROMPT",
                           usage};

        // What scripts/run.sh refuses before it builds anything; parlova-demo checks the rest.
        const QString runScript = QStringLiteral(PARLOVA_RUN_SCRIPT);
        const QString runUsage = QStringLiteral("scripts/run.sh --demo [PROMPT] [options]");
        QTest::newRow("run.sh --help")
            << runScript << QStringList{"--help"} << 0
            << QStringList{runUsage, "--in-last-chat PROMPT", "--transcribe-upstream URL",
                           "--prefix DIR", "--reset"}
            << none;
        QTest::newRow("run.sh unknown argument")
            << runScript << QStringList{"--round", "Hello"} << 2 << none
            << QStringList{"run: unknown argument 'Hello'", runUsage};
        QTest::newRow("run.sh demo option without --demo")
            << runScript << QStringList{"--listen", "--dictate", "prompt.wav"} << 2 << none
            << QStringList{"run: --dictate goes with --demo", runUsage};
        QTest::newRow("run.sh option without its value")
            << runScript << QStringList{"--demo", "--model"} << 2 << none
            << QStringList{"run: --model needs a value", runUsage};
        QTest::newRow("run.sh --reset with the demo")
            << runScript << QStringList{"--reset", "--demo", "Hello"} << 2 << none
            << QStringList{"run: --reset only goes with --preset or --prefix", runUsage};
        QTest::newRow("run.sh without a display")
            << runScript << QStringList{"--round"} << 2
            << QStringList{"run: no display found", "scripts/run.sh --demo \"What time is it?\""}
            << none;
    }
    void answersAndRefuses() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, output);
        QFETCH(QStringList, errors);
        QVERIFY(home_.isValid());

        const Run result = run(program, arguments);
        QVERIFY2(result.exitCode == exitCode,
                 qPrintable(QStringLiteral("exit code %1, standard error:\n%2")
                                .arg(result.exitCode)
                                .arg(result.errors)));
        for (const QString& text : output)
            QVERIFY2(result.output.contains(text), qPrintable(text + " not in:\n" + result.output));
        for (const QString& text : errors)
            QVERIFY2(result.errors.contains(text), qPrintable(text + " not in:\n" + result.errors));
        // What is asked for goes to one stream only.
        QVERIFY(output.isEmpty() || result.errors.isEmpty());
        QVERIFY(errors.isEmpty() || result.output.isEmpty());
    }

    // Each program forgets its own state, in the per-user places, and nothing else.
    void resetForgetsTheProgramsOwnState_data() {
        // Of the files in "stored", which are created first, exactly those also listed in "kept"
        // must be there afterwards. The output is the whole line, with {home} still to be filled
        // in.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("kept");

        const QString service = QStringLiteral(PARLOVA_SERVICE_PATH);
        const QString phone = QStringLiteral(PARLOVA_PHONE_PATH);
        const QString store = "{home}/data/parlova-service/service.sqlite3";
        const QString identity = "{home}/config/parlova-phone/phone.ini";
        const QString preferences = "{home}/config/parlova-watch/preferences.ini";
        const QStringList reset{"--reset"};

        // Having nothing to remove is no failure: the program says so and exits with 0. The
        // phone's file is there to show that the service leaves it alone.
        QTest::newRow("service, nothing stored")
            << service << reset << QStringList{identity} << "Nothing to remove at " + store
            << QStringList{identity};
        // SQLite can leave up to three files beside a database: -wal and -shm in write-ahead mode,
        // -journal otherwise. All go with the store, since a leftover one could be applied to a
        // new database of the same name, while the message names just the store.
        QTest::newRow("service, the store with SQLite's files")
            << service << reset
            << QStringList{store,    store + "-wal", store + "-shm", store + "-journal",
                           identity, preferences}
            << "Removed " + store << QStringList{identity, preferences};
        const QString elsewhere = "{home}/elsewhere.sqlite3";
        // With --db the reset applies to the named file and its companion; the store in the usual
        // place has to survive.
        QTest::newRow("service, the --db file")
            << service << QStringList{"--reset", "--db", elsewhere}
            << QStringList{elsewhere, elsewhere + "-wal", store} << "Removed " + elsewhere
            << QStringList{store};
        QTest::newRow("phone, nothing kept")
            << phone << reset << QStringList{store} << "Nothing to remove at " + identity
            << QStringList{store};
        // The same rule from the other side: the phone removes its identifier and touches neither
        // the service's store nor the watch's preferences.
        QTest::newRow("phone, the identifier kept")
            << phone << reset << QStringList{identity, store, preferences} << "Removed " + identity
            << QStringList{store, preferences};
    }
    void resetForgetsTheProgramsOwnState() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, stored);
        QFETCH(QString, output);
        QFETCH(QStringList, kept);
        // A new home for each row, and not home_, so that files left by one row cannot change the
        // result of the next.
        const QTemporaryDir home;
        QVERIFY(home.isValid());
        for (const QString& file : stored)
            QVERIFY(makeFile(inHome(file, home.path())));
        // Taken by reference, so the list itself is rewritten before it is passed on. This matters
        // for the row with --db, whose path contains {home}.
        for (QString& argument : arguments)
            argument = inHome(argument, home.path());

        const Run result = run(program, arguments, home.path());
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        // Compared in full, with the line break, so extra lines would fail the test.
        QCOMPARE(result.output, inHome(output, home.path()) + "\n");
        // Both lists hold the {home} form, so the lookup uses the unexpanded name, and the path is
        // filled in just for the check on disk. A file wrongly kept fails here as well as one
        // wrongly removed.
        for (const QString& file : stored)
            QCOMPARE(QFile::exists(inHome(file, home.path())), kept.contains(file));
    }

    // The sign-out removes the chat history, the database before its WAL; while a window holds
    // the history open it removes nothing.
    void signOutRemovesTheHistoryUnlessAWindowUsesIt() {
        const QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString history = home.filePath("data/parlova-watch/chat-history.sqlite3");
        const QString preferences = home.filePath("config/parlova-watch/preferences.ini");
        QVERIFY(makeFile(preferences));
        const QString watch = QStringLiteral(PARLOVA_WATCH_PATH);
        {
            history::HistoryStore window(history);
            QVERIFY(window.isOpen());
            const Run refused = run(watch, {"--sign-out"}, home.path());
            QCOMPARE(refused.exitCode, 1);
            QCOMPARE(refused.errors, "parlova-watch: a watch window is open and uses the chat "
                                     "history; close it first\n");
            QCOMPARE(refused.output, "");
            QVERIFY(QFile::exists(history));
            QVERIFY(QFile::exists(preferences));
        }
        QVERIFY(makeFile(history + "-wal"));
        const Run removed = run(watch, {"--sign-out"}, home.path());
        QVERIFY2(removed.output.contains("Removed the chat history: " + history + "\n"),
                 qPrintable(removed.output));
        QVERIFY(!QFile::exists(history));
        QVERIFY(!QFile::exists(history + "-wal"));
        QVERIFY(!QFile::exists(preferences));
    }

    // A database that cannot be removed keeps its WAL, and with it its last commits.
    void signOutKeepsTheWalOfADatabaseThatStays() {
        const QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString history = home.filePath("data/parlova-watch/chat-history.sqlite3");
        // A folder in the database's place cannot be removed as a file.
        QVERIFY(makeFile(history + "/in-the-way"));
        QVERIFY(makeFile(history + "-wal"));
        const Run result = run(QStringLiteral(PARLOVA_WATCH_PATH), {"--sign-out"}, home.path());
        QVERIFY(QFile::exists(history + "-wal"));
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.output.contains("Could not remove the chat history in " + history),
                 qPrintable(result.output));
    }

    // Runs a real service in its own home and resets the same store twice: while it is in use,
    // which must fail and leave the file, and after the service has ended, which must remove it.
    void serviceResetRefusesWhileAServiceUsesTheStore() {
        const QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString store = home.filePath("data/parlova-service/service.sqlite3");
        const quint16 port = testsupport::freePort();
        QProcess service;
        // The same home as in the two reset runs below; with another one they would look at a
        // different store and find nothing in use.
        service.setProcessEnvironment(environmentIn(home.path()));
        service.start(QStringLiteral(PARLOVA_SERVICE_PATH), {"--port", QString::number(port)});
        QVERIFY(service.waitForStarted());
        // A started process need not have opened its store yet. An answer on the port shows that
        // the service is up, and this may take up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::answersOnLoopback(port), 10000);

        const Run refused = run(QStringLiteral(PARLOVA_SERVICE_PATH), {"--reset"}, home.path());
        // Exit code 1, and not the 2 of usage errors: the command line was right, but the state of
        // the system did not allow it.
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.errors,
                 "parlova-service: a running service uses " + store + "; stop it first\n");
        QVERIFY(QFile::exists(store));

        service.terminate();
        // The process has to be gone, and with it its hold on the store, before the second reset
        // can succeed.
        QVERIFY(service.waitForFinished(10000));
        const Run removed = run(QStringLiteral(PARLOVA_SERVICE_PATH), {"--reset"}, home.path());
        QCOMPARE(removed.exitCode, 0);
        QCOMPARE(removed.output, "Removed " + store + "\n");
        QVERIFY(!QFile::exists(store));
    }

    // scripts/run.sh --demo builds what the demo runs and hands every other argument to
    // parlova-demo as given, in order, the prompt after "--" (it may begin with "-").
    void runScriptPassesTheDemoItsArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("built");
        QTest::addColumn<QStringList>("demoArguments");

        const QString programs = "parlova-watch parlova-service parlova-phone parlova-demo";
        QTest::newRow("a prompt, then options")
            << QStringList{"--demo",          "-5 + 3", "--round",      "--model", "m",
                           "--system-prompt", "",       "--screenshot", "shot.png"}
            << "default " + programs
            << QStringList{"--round",      "--model",  "m",  "--system-prompt", "",
                           "--screenshot", "shot.png", "--", "-5 + 3"};
        QTest::newRow("the installed programs, another preset")
            << QStringList{"--prefix",  "installed", "--demo",   "--listen",
                           "--dictate", "a.wav",     "--preset", "release"}
            << "release parlova-demo"
            << QStringList{"--prefix", "{home}/installed", "--listen", "--dictate", "a.wav"};
        QTest::newRow("values that look like this command's options")
            << QStringList{"--demo",         "--system-prompt", "--reset",
                           "--in-last-chat", "--prefix",        "Hi"}
            << "default " + programs
            << QStringList{"--system-prompt", "--reset", "--in-last-chat", "--prefix", "Hi"};
    }
    void runScriptPassesTheDemoItsArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, built);
        QFETCH(QStringList, demoArguments);
        const QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString tree = home.filePath("tree");
        QVERIFY(QDir().mkpath(tree + "/scripts"));
        QVERIFY(QFile::copy(QStringLiteral(PARLOVA_RUN_SCRIPT), tree + "/scripts/run.sh"));
        QVERIFY(writeProgram(tree + "/scripts/setup.sh", setupStub));
        for (const char* build : {"debug", "release"})
            QVERIFY(writeProgram(tree + "/build/" + build + "/tools/demo/parlova-demo", demoStub));

        QProcess run;
        run.setProcessEnvironment(environmentIn(home.path()));
        run.setWorkingDirectory(home.path());
        run.start(tree + "/scripts/run.sh", arguments);
        QVERIFY(run.waitForFinished(30000));
        QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(contentOf(tree + "/scripts/setup-asked")), built + "\n");
        QStringList expected;
        for (const QString& argument : demoArguments)
            expected << inHome(argument, QFileInfo(home.path()).canonicalFilePath());
        QCOMPARE(QString::fromUtf8(run.readAllStandardOutput()), expected.join('\n') + "\n");
    }

    // scripts/run.sh draws the model's first download in the terminal, with its sizes, and says
    // when the model is ready.
    void runScriptShowsTheModelDownload() {
        const QTemporaryDir home;
        QVERIFY(home.isValid());
        quint16 port = 0;
        {
            QTcpServer free; // nothing listens there once it is gone, until the service does
            QVERIFY(free.listen(QHostAddress::LocalHost));
            port = free.serverPort();
        }
        const QString prefix = home.filePath("prefix");
        QVERIFY(writeProgram(prefix + "/bin/parlova-watch", watchStub));
        QVERIFY(writeProgram(prefix + "/bin/parlova-service", downloadingServiceStub));
        QVERIFY(writeProgram(prefix + "/bin/parlova-phone", phoneStub));
        QProcessEnvironment environment = environmentIn(home.path());
        environment.insert("DISPLAY", ":stub");
        environment.insert("STUB_DIR", home.path());
        environment.insert("STUB_PORT", QString::number(port));
        QProcess run;
        run.setProcessEnvironment(environment);
        run.start(QStringLiteral(PARLOVA_RUN_SCRIPT), {"--prefix", prefix});
        QByteArray told;
        const auto tells = [&](const QByteArray& line) {
            told += run.readAllStandardError();
            return told.contains(line);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(
            tells("run: the model engine is ready (33.3 s after its start)\n"), told.constData(),
            60000);
        QVERIFY(makeFile(home.filePath("close")));
        QVERIFY(run.waitForFinished(60000));
        told += run.readAllStandardError();
        const QList<QByteArray> lines = told.split('\n');
        for (const QByteArray bar :
             {"\rrun: downloading m [....................]   0 % (0 of 694 MB)",
              "\rrun: downloading m [#########...........]  45 % (312 of 694 MB)",
              "\rrun: downloading m [####################] 100 % (694 of 694 MB)"})
            QVERIFY2(lines.contains(bar), told.constData());
    }

    // scripts/run.sh keeps its logs private (0600 in a 0700 folder, also when an older run
    // left them readable), and a second start that hands over to the window already open
    // appends to that window's log instead of cutting it short.
    void runScriptKeepsItsLogsPrivateAndWhole_data() {
        QTest::addColumn<bool>("leftOpen");
        QTest::newRow("first run") << false;
        QTest::newRow("logs an older run left readable") << true;
    }
    void runScriptKeepsItsLogsPrivateAndWhole() {
        QFETCH(bool, leftOpen);
        const QTemporaryDir home;
        QVERIFY(home.isValid());
        QTcpServer service;
        QVERIFY(service.listen(QHostAddress::LocalHost));
        const QString prefix = home.filePath("prefix");
        QVERIFY(writeProgram(prefix + "/bin/parlova-watch", watchStub));
        QVERIFY(writeProgram(prefix + "/bin/parlova-service", serviceStub));
        QVERIFY(writeProgram(prefix + "/bin/parlova-phone", phoneStub));
        const QString state = home.filePath("state/parlova-watch");
        const QString watchLog = state + "/watch.log";
        if (leftOpen) {
            QFile older(watchLog);
            QVERIFY(QDir().mkpath(state) && older.open(QIODevice::WriteOnly));
            older.write("older run\n");
            older.close();
            QVERIFY(::chmod(QFile::encodeName(state).constData(), 0755) == 0);
            QVERIFY(::chmod(QFile::encodeName(watchLog).constData(), 0644) == 0);
        }
        QProcessEnvironment environment = environmentIn(home.path());
        environment.insert("DISPLAY", ":stub");
        environment.insert("STUB_DIR", home.path());
        environment.insert("STUB_PORT", QString::number(service.serverPort()));
        const auto start = [&](QProcess& run) {
            run.setProcessEnvironment(environment);
            run.start(QStringLiteral(PARLOVA_RUN_SCRIPT), {"--prefix", prefix});
        };

        QProcess first;
        start(first);
        QTRY_VERIFY_WITH_TIMEOUT(contentOf(watchLog).contains("first window, before"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(contentOf(state + "/phone.log") == "phone started\n", 60000);
        QProcess second;
        start(second);
        QVERIFY(second.waitForFinished(60000));
        const QString secondOutput = QString::fromUtf8(second.readAllStandardOutput());
        QVERIFY2(secondOutput.contains("run: a watch window is open already; it was raised"),
                 qPrintable(secondOutput + second.readAllStandardError()));
        QVERIFY(makeFile(home.filePath("close")));
        QVERIFY(first.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0);

        const QByteArray log = contentOf(watchLog);
        QVERIFY2(!log.contains('\0'), log.toPercentEncoding(" \n").constData());
        QStringList expected;
        if (leftOpen)
            expected << "older run";
        expected << "first window, before the hand-over " + QString(100, '0')
                 << "parlova-watch: handed over to the watch window already open"
                 << "first window, after the hand-over";
        QCOMPARE(QString::fromUtf8(log).split('\n', Qt::SkipEmptyParts), expected);
        // The second start's companion may be stopped before it says a word.
        QVERIFY(contentOf(state + "/phone.log").startsWith("phone started\n"));
        QVERIFY(!contentOf(state + "/phone.log").contains('\0'));
        QCOMPARE(modeOf(state), 0700);
        for (const char* name : {"watch.log", "phone.log", "service.log"})
            QCOMPARE(modeOf(state + "/" + name), 0600);
        // The first start's own window did not hand over, whatever its log holds.
        QVERIFY(!QString::fromUtf8(first.readAllStandardOutput()).contains("it was raised"));
    }
};

// The tests need no display themselves either, so they can run in the same bare terminal they
// imitate for the programs.
QTEST_GUILESS_MAIN(TestCommandLines)

#include "tst_command_lines.moc"
