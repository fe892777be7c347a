// SPDX-License-Identifier: GPL-3.0-or-later
// The voice that reads answers, with the real engine: speech-dispatcher (started by its client,
// as on a desktop, inside the test's own runtime folder) speaks into a private PulseAudio
// daemon's null sink, and the recording of its monitor holds the speech. speech-dispatcher's
// client picks its server once per process, so each case speaks in a child run of this
// executable.
#include "Loudness.h"
#include "PrivateSoundServer.h"
#include "ThisExecutable.h"
#include "devices/SpeechSynthesizer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <span>

namespace {

constexpr char speakArgument[] = "--speak";
using Problem = speech::SpeechOutput::Problem;

// The child run: says `text` in `language` with the engines named (comma-separated) and writes
// one line: "spoke", "problem <n>" when no voice can be prepared, or "failed <n>".
int speak(const QStringList& engines, const QString& language, const QString& text) {
    devices::SpeechSynthesizer voice(engines);
    bool prepared = false;
    bool begun = false;
    QObject::connect(&voice, &speech::SpeechOutput::ready, [&] {
        prepared = true;
        voice.say(text);
    });
    QObject::connect(&voice, &speech::SpeechOutput::started, [&] { begun = true; });
    QObject::connect(&voice, &speech::SpeechOutput::finished, [&] {
        std::printf(begun ? "spoke\n" : "ended without beginning\n");
        QCoreApplication::exit(0);
    });
    QObject::connect(&voice, &speech::SpeechOutput::failed, [&prepared](Problem problem) {
        std::printf(prepared ? "failed %d\n" : "problem %d\n", int(problem));
        QCoreApplication::exit(0);
    });
    voice.prepare(language);
    // A voice that never ends must not hold the test.
    QTimer::singleShot(60000, [] { QCoreApplication::exit(1); });
    return QCoreApplication::exec();
}

// speech-dispatcher, started by the child's client, outlives it for a few seconds; it belongs
// to this test, so it goes with it.
void stopSpeechDispatcher(const QProcessEnvironment& environment) {
    QFile pidFile(environment.value(QStringLiteral("XDG_RUNTIME_DIR")) +
                  QStringLiteral("/speech-dispatcher/pid/speech-dispatcher.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
    if (pid > 1)
        ::kill(pid, SIGTERM);
}

} // namespace

class TestVoice : public QObject {
    Q_OBJECT
private slots:
    void speaksIntoTheSoundServer_data() {
        QTest::addColumn<QString>("engines");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("outcome");

        QTest::newRow("speech-dispatcher, English") << "speechd"
                                                    << "en"
                                                    << "Hello from the watch."
                                                    << "spoke";
        QTest::newRow("speech-dispatcher, German") << "speechd"
                                                   << "de"
                                                   << "Guten Tag von der Uhr."
                                                   << "spoke";
        QTest::newRow("speech-dispatcher, Turkish") << "speechd"
                                                    << "tr"
                                                    << "Saatten merhaba."
                                                    << "spoke";
        QTest::newRow("speech-dispatcher, British English") << "speechd"
                                                            << "en-GB"
                                                            << "Hello from the watch."
                                                            << "spoke";
        QTest::newRow("a language without a voice")
            << "speechd"
            << "yo"
            << "Ẹ kú àárọ̀." << QStringLiteral("problem %1").arg(int(Problem::NoVoice));
        // As long as the others: "Hello." alone gives 0.3 s of loud sound, just at the bar.
        QTest::newRow("an engine that is not there, then speech-dispatcher")
            << "nothing,speechd"
            << "en"
            << "Hello from the watch."
            << "spoke";
        QTest::newRow("no engine")
            << "nothing"
            << "en"
            << "Hello." << QStringLiteral("problem %1").arg(int(Problem::NoEngine));
        // speech-dispatcher would begin the text and never end it.
        QTest::newRow("no sound server")
            << "speechd"
            << "en"
            << "Hello from the watch." << QStringLiteral("problem %1").arg(int(Problem::NoSound));
    }
    void speaksIntoTheSoundServer() {
        QFETCH(QString, engines);
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QString, outcome);
        const QString noSound = QStringLiteral("problem %1").arg(int(Problem::NoSound));
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QSKIP("no pulseaudio daemon: scripts/setup.sh leaves it out where PipeWire's "
                  "PulseAudio service runs the sound");
        // Without start() the server that the child is sent to is not there.
        harness::PrivateSoundServer server;
        QProcess recorder;
        if (outcome != noSound) {
            const std::optional<QString> trouble = server.start();
            QVERIFY2(!trouble, qPrintable(trouble.value_or(QString())));
            const std::optional<QString> notRecording = server.record(recorder);
            QVERIFY2(!notRecording, qPrintable(notRecording.value_or(QString())));
        }

        const std::optional<QByteArray> said = testsupport::runThisExecutable(
            {speakArgument, engines, language, text}, 60000, server.clientEnvironment());
        stopSpeechDispatcher(server.clientEnvironment());
        QVERIFY(said);
        QCOMPARE(QString::fromUtf8(*said).trimmed(), outcome);

        if (outcome != u"spoke") {
            recorder.kill();
            recorder.waitForFinished();
            return;
        }

        // What the server played reaches the monitor a moment after the engine is done. Each
        // row's text gives about twice the bar (0.57 s to 0.71 s with espeak-ng 1.51).
        QByteArray recording;
        double loud = 0;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (loud = testsupport::loudSeconds(recording += recorder.readAllStandardOutput())) >= 0.3,
            qPrintable(QStringLiteral("%1 s of loud sound").arg(loud)), 10000);
        recorder.kill();
        recorder.waitForFinished();
    }
};

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 5 && arguments.at(1) == QLatin1String(speakArgument))
        return speak(arguments.at(2).split(u','), arguments.at(3), arguments.at(4));
    TestVoice test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_voice.moc"
