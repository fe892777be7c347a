// SPDX-License-Identifier: GPL-3.0-or-later
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QString output;
    QString errors;
};

} // namespace

// Help, version and usage errors of every program: exit 0 or 2, the usage printed, and no
// display needed (nothing names one, as in a terminal over ssh).
class TestCommandLines : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    Run run(const QString& program, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        // Nothing a command line does here may touch the real home.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            environment.insert(name, home_.path());
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        Run result;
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
        const QString version = QStringLiteral(PARLOVA_VERSION);
        const QString usage = QStringLiteral("Usage: ");
        const QStringList none;

        QTest::newRow("watch --help")
            << watch << QStringList{"--help"} << 0
            << QStringList{"Usage: parlova-watch [options]", "--sign-out", "--transcript",
                           "--round", "--dictation-file <file>"}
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
                                        << QStringList{usage, "--upstream <url>"} << none;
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

        QTest::newRow("phone --help") << phone << QStringList{"--help"} << 0
                                      << QStringList{usage, "--device-id <id>"} << none;
        QTest::newRow("phone --version") << phone << QStringList{"--version"} << 0
                                         << QStringList{"parlova-phone " + version} << none;
        QTest::newRow("phone unknown option")
            << phone << QStringList{"--colour"} << 2 << none
            << QStringList{"parlova-phone: Unknown option 'colour'.", usage};
        QTest::newRow("phone extra argument")
            << phone << QStringList{"--once", "now"} << 2 << none
            << QStringList{"parlova-phone: unexpected argument now", usage};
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
};

QTEST_GUILESS_MAIN(TestCommandLines)

#include "tst_command_lines.moc"
