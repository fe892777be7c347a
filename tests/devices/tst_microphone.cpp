// SPDX-License-Identifier: GPL-3.0-or-later
// The microphone through the sound server, as the app hears it: a private PulseAudio daemon
// plays a recording into its only source, or there is no server at all. Qt Multimedia picks
// its sound server once per process, so each case listens in a child run of this executable.
#include "PrivateSoundServer.h"
#include "ThisExecutable.h"
#include "devices/MicrophoneSource.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <span>
#include <thread>

#include <unistd.h>

namespace {

constexpr char listenArgument[] = "--listen";
const QString kRecording = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");

// The child run: listens and writes "ready\n" and then the audio as it comes to standard
// output, or one line "failed <problem code> <detail>\n".
int listen() {
    // By descriptor: stdio would hold the audio back in its buffer.
    QFile out;
    if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;
    devices::MicrophoneSource microphone;
    bool failed = false;
    QObject::connect(&microphone, &devices::MicrophoneSource::failed,
                     [&](const speech::DictationFailure& failure) {
                         failed = true;
                         out.write("failed " + QByteArray::number(int(failure.problem)) + ' ' +
                                   failure.detail.toUtf8() + "\n");
                         QCoreApplication::exit(0);
                     });
    QObject::connect(&microphone, &devices::MicrophoneSource::audio,
                     [&](const QByteArray& samples) { out.write(samples); });
    microphone.start();
    // A failure found by start() arrives on the next turn.
    QCoreApplication::processEvents();
    if (failed)
        return 0;
    out.write("ready\n");
    // A child that heard nothing must still end.
    QTimer::singleShot(60000, [] { QCoreApplication::exit(1); });
    return QCoreApplication::exec();
}

std::span<const qint16> samplesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const qint16*>(bytes.constData()),
            std::size_t(bytes.size()) / sizeof(qint16)};
}

double energy(std::span<const qint16> samples) {
    double sum = 0;
    for (qint16 sample : samples)
        sum += double(sample) * sample;
    return sum;
}

} // namespace

class TestMicrophone : public QObject {
    Q_OBJECT
private slots:
    void noServerMeansNoMicrophone() {
        const harness::PrivateSoundServer notStarted;
        const std::optional<QByteArray> output =
            testsupport::runThisExecutable({listenArgument}, 30000, notStarted.clientEnvironment());
        QVERIFY(output);
        QCOMPARE(*output, "failed " +
                              QByteArray::number(int(speech::DictationProblem::NoMicrophone)) +
                              " No microphone found\n");
    }

    void hearsWhatTheMicrophoneHears() {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QSKIP("no pulseaudio daemon: scripts/setup.sh leaves it out where PipeWire's "
                  "PulseAudio service runs the sound");
        QFile file(kRecording);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray recording = file.readAll();
        harness::PrivateSoundServer server;
        const std::optional<QString> trouble = server.start();
        QVERIFY2(!trouble, qPrintable(trouble.value_or(QString())));

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setProcessEnvironment(server.clientEnvironment());
        child.start(QCoreApplication::applicationFilePath(), {listenArgument});
        QVERIFY(child.waitForStarted());
        QByteArray heard;
        QTRY_VERIFY_WITH_TIMEOUT((heard += child.readAll()).contains('\n') ||
                                     child.state() == QProcess::NotRunning,
                                 30000);
        QCOMPARE(heard.first(std::max<qsizetype>(heard.indexOf('\n'), 0)), "ready");
        heard.remove(0, heard.indexOf('\n') + 1);

        // Silence around the recording: what the server took in before the child's stream was
        // connected, or holds back at the end, is silence only.
        const QByteArray silence(16000, '\0');
        bool played = false;
        std::thread speaker([&] { played = server.play(silence + recording + silence + silence); });
        const auto firstSound = [](std::span<const qint16> samples) {
            return std::find_if(samples.begin(), samples.end(), [](qint16 s) { return s != 0; }) -
                   samples.begin();
        };
        const std::span<const qint16> expected = samplesOf(recording);
        const qsizetype lead = firstSound(expected);
        const auto heardAll = [&] {
            heard += child.readAll();
            const std::span<const qint16> got = samplesOf(heard);
            const qsizetype start = firstSound(got) - lead;
            return start >= 0 && std::size_t(start) + expected.size() <= got.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(heardAll() || child.state() == QProcess::NotRunning, 30000);
        speaker.join();
        child.kill();
        child.waitForFinished();
        QVERIFY(played);

        const std::span<const qint16> got = samplesOf(heard);
        const qsizetype start = firstSound(got) - lead;
        QVERIFY2(start >= 0 && std::size_t(start) + expected.size() <= got.size(),
                 qPrintable(QStringLiteral("heard %1 samples").arg(got.size())));
        const std::span<const qint16> spoken = got.subspan(std::size_t(start), expected.size());
        double product = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            product += double(spoken[i]) * expected[i];
        const double correlation = product / std::sqrt(energy(spoken) * energy(expected));
        QVERIFY2(correlation > 0.99, qPrintable(QString::number(correlation)));
        QVERIFY2(std::abs(energy(spoken) / energy(expected) - 1) < 0.05,
                 qPrintable(QString::number(energy(spoken) / energy(expected))));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], listenArgument) == 0)
        return listen();
    TestMicrophone test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_microphone.moc"
