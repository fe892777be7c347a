// SPDX-License-Identifier: GPL-3.0-or-later
// The service's natural voice on the watch: which texts go to the service and which to the
// fallback voice, what is played, and how a failure hands the reading over to the fallback.
// The service is a scripted one; the sound goes into a private PulseAudio daemon's null sink,
// whose monitor is recorded; the time-out runs on the virtual clock.
#include "DiagnosticsCapture.h"
#include "Loudness.h"
#include "PrivateSoundServer.h"
#include "ScriptedHttpServer.h"
#include "SineWave.h"
#include "VirtualClock.h"
#include "devices/ServiceVoice.h"
#include "platform/Endpoints.h"
#include "speech/WavFile.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using Problem = speech::SpeechOutput::Problem;
using testsupport::ScriptedReply;

Q_DECLARE_METATYPE(testsupport::ScriptedReply)

namespace {

ScriptedReply sound(int milliseconds) {
    return {200,
            {{"Content-Type", "audio/wav"}},
            speech::wavFile(testsignal::encodeSine({}, 440, 0.25, milliseconds / 1000.0, 1))};
}

// speech-dispatcher's stand-in: ready at once, says each text from start to end at once.
class FallbackVoice : public speech::SpeechOutput {
public:
    void prepare(const QString& language) override {
        prepared << language;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (problem)
                    emit failed(*problem);
                else
                    emit ready();
            },
            Qt::QueuedConnection);
    }
    void setRate(double value) override { rate = value; }
    void say(const QString& text) override {
        said << text;
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit started();
                emit finished();
            },
            Qt::QueuedConnection);
    }
    void stop() override { ++stops; }

    std::optional<Problem> problem;
    QStringList prepared;
    QStringList said;
    double rate = 0;
    int stops = 0;
};

// A service voice whose service is `server`, speaking `languages`, with a fallback.
struct Rig {
    explicit Rig(testsupport::ScriptedHttpServer& server, QStringList languages = {"en"},
                 bool soundOutput = true)
        : addresses(server.baseUrl() + "/api", server.baseUrl()), fallback(new FallbackVoice),
          voice(
              std::unique_ptr<speech::SpeechOutput>(fallback),
              [] { return std::optional<QString>("watch-token"); },
              [soundOutput] { return soundOutput; }),
          ready(&voice, &speech::SpeechOutput::ready),
          started(&voice, &speech::SpeechOutput::started),
          finished(&voice, &speech::SpeechOutput::finished),
          failed(&voice, &speech::SpeechOutput::failed) {
        voice.setLanguages(languages);
    }
    // Says `text` and waits for its end.
    bool sayWhole(const QString& text) {
        const qsizetype ends = finished.size();
        voice.say(text);
        return clock.runUntil([&] { return finished.size() > ends || !failed.isEmpty(); }, 20000) &&
               failed.isEmpty();
    }

    testsupport::VirtualClock clock;
    platform::ServiceAddressOverride addresses;
    FallbackVoice* fallback;
    devices::ServiceVoice voice;
    QSignalSpy ready;
    QSignalSpy started;
    QSignalSpy finished;
    QSignalSpy failed;
};

} // namespace

class TestServiceVoice : public QObject {
    Q_OBJECT

private slots:
    // Qt Multimedia reaches this test's own sound server, for the whole test.
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QSKIP("no pulseaudio daemon: scripts/setup.sh leaves it out where PipeWire's "
                  "PulseAudio service runs the sound");
        const std::optional<QString> trouble = sound_.start();
        QVERIFY2(!trouble, qPrintable(trouble.value_or(QString())));
        const QProcessEnvironment environment = sound_.clientEnvironment();
        for (const char* name : {"PULSE_SERVER", "PULSE_CLIENTCONFIG", "HOME", "XDG_RUNTIME_DIR"})
            qputenv(name, environment.value(QString::fromLatin1(name)).toLocal8Bit());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // In a language the service speaks, the text goes to it with the token and the pace, and
    // what comes back is played into the speaker; started() and finished() frame it.
    void speaksWithTheServiceVoice_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("English") << "en" << 0.0 << QByteArray("/api/speech?language=en&rate=0.00");
        QTest::newRow("British English, faster")
            << "en-GB" << 0.5 << QByteArray("/api/speech?language=en&rate=0.50");
    }
    void speaksWithTheServiceVoice() {
        QFETCH(QString, language);
        QFETCH(double, rate);
        QFETCH(QByteArray, target);
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(sound(600));
        Rig rig(server);
        QProcess recorder;
        QVERIFY(startRecording(recorder));

        rig.voice.prepare(language);
        QVERIFY(rig.clock.runUntil([&] { return !rig.ready.isEmpty(); }));
        rig.voice.setRate(rate);
        QVERIFY(rig.sayWhole(QStringLiteral("Paris — the capital.")));
        QCOMPARE(rig.started.size(), 1);
        QCOMPARE(rig.finished.size(), 1);
        QCOMPARE(rig.fallback->prepared, QStringList{language}); // ready to take over
        QCOMPARE(rig.ready.size(), 1);
        QVERIFY(rig.fallback->said.isEmpty());
        QCOMPARE(server.requests().size(), 1);
        const testsupport::RecordedRequest request = server.requests().first();
        QCOMPARE(request.path, target);
        QCOMPARE(request.header("Content-Type"), "text/plain; charset=utf-8");
        QCOMPARE(request.header("Authorization"), "watch-token");
        QCOMPARE(request.body, QStringLiteral("Paris — the capital.").toUtf8());
        QByteArray played;
        QVERIFY(rig.clock.runUntil(
            [&] {
                played += recorder.readAllStandardOutput();
                return testsupport::loudSeconds(played) > 0.4;
            },
            20000));
        recorder.kill();
        recorder.waitForFinished();
    }

    // Another language, or a service without a voice, is the fallback's; without a speaker
    // the service's voice cannot speak either.
    void otherwiseTheFallbackSpeaks_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("languages");
        QTest::newRow("German") << "de" << QStringList{"en"};
        QTest::newRow("a service without a voice") << "en" << QStringList{};
    }
    void otherwiseTheFallbackSpeaks() {
        QFETCH(QString, language);
        QFETCH(QStringList, languages);
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        Rig rig(server, languages);

        rig.voice.prepare(language);
        QVERIFY(rig.clock.runUntil([&] { return !rig.ready.isEmpty(); }));
        rig.voice.setRate(-0.5);
        QVERIFY(rig.sayWhole(QStringLiteral("Guten Tag.")));
        QCOMPARE(rig.fallback->prepared, QStringList{language});
        QCOMPARE(rig.fallback->said, QStringList{"Guten Tag."});
        QCOMPARE(rig.fallback->rate, -0.5);
        QCOMPARE(rig.started.size(), 1);
        QCOMPARE(server.requests().size(), 0);
    }
    void noSpeakerNoServiceVoice() {
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        Rig rig(server, {"en"}, false);
        rig.voice.prepare(QStringLiteral("en"));
        QVERIFY(rig.clock.runUntil([&] { return !rig.failed.isEmpty(); }));
        QCOMPARE(rig.failed.first().first().value<Problem>(), Problem::NoSound);
        QVERIFY(rig.ready.isEmpty());
    }

    // When the service's voice fails, the fallback says the text, and the rest of the reading,
    // with one log line; the next reading (after stop()) tries the service again.
    void failureHandsTheReadingToTheFallback_data() {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("logged");
        QTest::newRow("refused")
            << ScriptedReply{503, {{"Content-Type", "application/json"}}, "{}"}
            << "The service's voice failed (HTTP status 503); espeak-ng reads on";
        QTest::newRow("not a sound")
            << ScriptedReply{200, {{"Content-Type", "audio/wav"}}, "RIFF but no WAVE"}
            << "The service's voice failed (the answer is no sound it can play); espeak-ng reads "
               "on";
        ScriptedReply silent;
        silent.silent = true;
        QTest::newRow("silent")
            << silent << "The service's voice failed (no answer in 3 s); espeak-ng reads on";
    }
    void failureHandsTheReadingToTheFallback() {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, logged);
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(reply);
        server.enqueue(sound(200));
        testsupport::DiagnosticsCapture diagnostics;
        Rig rig(server);
        rig.voice.prepare(QStringLiteral("en"));
        QVERIFY(rig.clock.runUntil([&] { return !rig.ready.isEmpty(); }));

        rig.voice.say(QStringLiteral("First."));
        QVERIFY(server.waitForRequests(1));
        if (reply.silent)
            rig.clock.advance(devices::ServiceVoice::kLongestFetch);
        QVERIFY(rig.clock.runUntil([&] { return rig.finished.size() == 1; }, 20000));
        QVERIFY(rig.sayWhole(QStringLiteral("Second.")));
        QCOMPARE(rig.fallback->prepared, (QStringList{"en", "en"}));
        QCOMPARE(rig.fallback->said, (QStringList{"First.", "Second."}));
        QCOMPARE(rig.started.size(), 2);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(diagnostics.lines(), QStringList{logged});
        QVERIFY(rig.failed.isEmpty());

        rig.voice.stop();
        QVERIFY(rig.sayWhole(QStringLiteral("Next reading.")));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(rig.fallback->said.size(), 2);
    }

    // A fallback that cannot start keeps nobody from the service's voice; only when it has to
    // take over does its problem count.
    void aFallbackThatCannotStart() {
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(sound(200));
        server.enqueue(ScriptedReply{502, {{"Content-Type", "application/json"}}, "{}"});
        Rig rig(server);
        rig.fallback->problem = Problem::NoEngine;
        rig.voice.prepare(QStringLiteral("en"));
        QVERIFY(rig.clock.runUntil([&] { return !rig.ready.isEmpty(); }));
        QVERIFY(rig.sayWhole(QStringLiteral("Spoken.")));

        rig.voice.say(QStringLiteral("Refused."));
        QVERIFY(rig.clock.runUntil([&] { return !rig.failed.isEmpty(); }, 20000));
        QCOMPARE(rig.failed.first().first().value<Problem>(), Problem::NoEngine);
        QCOMPARE(rig.finished.size(), 1);
        QVERIFY(rig.fallback->said.isEmpty());
    }

    // A stop while the text is fetched or played ends it: nothing follows for it, and the
    // speaker falls silent.
    void stopEndsTheText_data() {
        QTest::addColumn<bool>("playing");
        QTest::newRow("while fetched") << false;
        QTest::newRow("while played") << true;
    }
    void stopEndsTheText() {
        QFETCH(bool, playing);
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply late = sound(3000);
        late.delayMs = playing ? 0 : 300;
        server.enqueue(late);
        Rig rig(server);
        QProcess recorder;
        QVERIFY(startRecording(recorder));
        rig.voice.prepare(QStringLiteral("en"));
        QVERIFY(rig.clock.runUntil([&] { return !rig.ready.isEmpty(); }));

        rig.voice.say(QStringLiteral("A long text."));
        if (playing)
            QVERIFY(rig.clock.runUntil([&] { return !rig.started.isEmpty(); }, 20000));
        else
            QVERIFY(server.waitForRequests(1));
        rig.voice.stop();
        // Long enough for the whole sound to have been played, had it not been stopped.
        QByteArray played;
        QVERIFY(rig.clock.runUntil(
            [&] {
                played += recorder.readAllStandardOutput();
                return played.size() >= 4 * 32000;
            },
            20000));
        recorder.kill();
        recorder.waitForFinished();
        QVERIFY2(testsupport::loudSeconds(played) < 2.0,
                 qPrintable(QString::number(testsupport::loudSeconds(played))));
        QCOMPARE(rig.finished.size(), 0);
        QCOMPARE(rig.started.size(), playing ? 1 : 0);
        QVERIFY(rig.fallback->said.isEmpty());
    }

private:
    // Starts `recorder` and waits until the sound server hands it what the speaker plays.
    bool startRecording(QProcess& recorder) {
        const std::optional<QString> notRecording = sound_.record(recorder);
        if (notRecording) {
            qWarning("%s", qPrintable(*notRecording));
            return false;
        }
        return QTest::qWaitFor(
            [&] {
                QProcess list;
                list.setProcessEnvironment(sound_.clientEnvironment());
                list.start(QStringLiteral("pactl"),
                           {QStringLiteral("list"), QStringLiteral("short"),
                            QStringLiteral("source-outputs")});
                return list.waitForFinished() && !list.readAllStandardOutput().trimmed().isEmpty();
            },
            20000);
    }

    harness::PrivateSoundServer sound_;
};

QTEST_GUILESS_MAIN(TestServiceVoice)
#include "tst_servicevoice.moc"
