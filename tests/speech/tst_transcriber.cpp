// SPDX-License-Identifier: GPL-3.0-or-later
// The watch's side of transcription: the one request an utterance's recording makes, what
// each kind of failure gives, and that nothing goes out unless the service offers it and
// the user allows it. Last, the whole way through the local service to a transcription
// server that checks the WAV it gets.
#include "DiagnosticsCapture.h"
#include "FakeTranscriber.h"
#include "IsolatedPreferences.h"
#include "ScriptedHttpServer.h"
#include "ServiceHarness.h"
#include "VirtualClock.h"
#include "platform/Endpoints.h"
#include "platform/Preferences.h"
#include "responders/TranscriptionRelay.h"
#include "speech/RecordingTranscriber.h"
#include "speech/WavFile.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

using speech::RecordingTranscriber;
using speech::TranscriptionProblem;
using testsupport::ScriptedReply;

Q_DECLARE_METATYPE(speech::TranscriptionProblem)

namespace {

// `milliseconds` of a 300 Hz tone, 16 kHz mono 16-bit.
QByteArray tone(int milliseconds) {
    QByteArray samples(milliseconds * 32, Qt::Uninitialized);
    for (int i = 0; i < milliseconds * 16; ++i)
        qToLittleEndian(qint16(6000 * std::sin(i * 300.0 * 2 * M_PI / 16000)),
                        samples.data() + 2 * i);
    return samples;
}

const ScriptedReply json(int status, const QByteArray& body) {
    return {status, {{"Content-Type", "application/json"}}, body};
}

// A transcriber of the watch whose service is `server`, offered and allowed unless told.
struct Rig {
    explicit Rig(testsupport::ScriptedHttpServer& server)
        : addresses(server.baseUrl() + "/api", server.baseUrl()),
          transcriber([] { return std::optional<QString>("watch-token"); }) {
        preferences.useFreshFile();
        transcriber.setOffered(true);
        transcriber.setAllowed(true);
    }
    testsupport::IsolatedPreferences preferences;
    platform::ServiceAddressOverride addresses;
    RecordingTranscriber transcriber;
};

} // namespace

class TestTranscriber : public QObject {
    Q_OBJECT

private slots:
    // The recording goes as a plain WAV to the chat API with the token, in the interface's
    // language; the words come back trimmed.
    void recordingGoesToTheChatService_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("English") << "en" << QByteArray("/api/transcriptions?language=en");
        QTest::newRow("Turkish") << "tr" << QByteArray("/api/transcriptions?language=tr");
        QTest::newRow("a code that is not one")
            << "d&e" << QByteArray("/api/transcriptions?language=d%26e");
    }
    void recordingGoesToTheChatService() {
        QFETCH(QString, language);
        QFETCH(QByteArray, target);
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(json(200, R"({"success":true,"text":" İleri on metre git "})"));
        Rig rig(server);
        QSignalSpy words(&rig.transcriber, &RecordingTranscriber::transcribed);
        const QByteArray samples = tone(700);

        rig.transcriber.transcribe(samples, language);
        QVERIFY(rig.transcriber.transcribing());
        QVERIFY(words.wait());
        QCOMPARE(words.first().first().toString(), QString("İleri on metre git"));
        QVERIFY(!rig.transcriber.transcribing());
        QCOMPARE(server.requests().size(), 1);
        const testsupport::RecordedRequest request = server.requests().first();
        QCOMPARE(request.method, "POST");
        QCOMPARE(request.path, target);
        QCOMPARE(request.header("Content-Type"), "audio/wav");
        QCOMPARE(request.header("Authorization"), "watch-token");
        QCOMPARE(request.body, speech::wavFile(samples));
    }

    // Each way the service can fail gives its problem once and one exact log line; a silent
    // service is given up after 10 s on the clock.
    void failuresGiveTheirProblem_data() {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<TranscriptionProblem>("problem");
        QTest::addColumn<QString>("logged");
        QTest::newRow("refused by the service")
            << json(502, R"({"success":false,"error":"the transcription server failed: x"})")
            << TranscriptionProblem::Refused
            << "Transcription refused: HTTP status 502 (the transcription server failed: x)";
        QTest::newRow("not signed in") << json(401, R"({"success":false,"error":"not signed in"})")
                                       << TranscriptionProblem::Refused
                                       << "Transcription refused: HTTP status 401 (not signed in)";
        QTest::newRow("garbage JSON") << json(200, "{\"text\": [") << TranscriptionProblem::Failed
                                      << "Transcription failed: the answer holds no words";
        QTest::newRow("no words in it")
            << json(200, R"({"success":true})") << TranscriptionProblem::Failed
            << "Transcription failed: the answer holds no words";
        ScriptedReply silent;
        silent.silent = true;
        QTest::newRow("silent") << silent << TranscriptionProblem::TimedOut
                                << "Transcription failed: no answer in 10 s";
    }
    void failuresGiveTheirProblem() {
        QFETCH(ScriptedReply, reply);
        QFETCH(TranscriptionProblem, problem);
        QFETCH(QString, logged);
        testsupport::VirtualClock clock;
        testsupport::DiagnosticsCapture log;
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(reply);
        Rig rig(server);
        QSignalSpy failed(&rig.transcriber, &RecordingTranscriber::failed);
        QSignalSpy words(&rig.transcriber, &RecordingTranscriber::transcribed);

        rig.transcriber.transcribe(tone(300), "en");
        QVERIFY(server.waitForRequests(1));
        if (problem == TranscriptionProblem::TimedOut) {
            clock.advance(9.9);
            QVERIFY(failed.isEmpty());
            QVERIFY(rig.transcriber.transcribing());
            clock.advance(0.2);
        } else {
            QVERIFY(clock.runUntil([&] { return !failed.isEmpty(); }));
        }
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().value<TranscriptionProblem>(), problem);
        QVERIFY(words.isEmpty());
        QVERIFY(!rig.transcriber.transcribing());
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().startsWith(logged), qPrintable(log.lines().first()));
        QVERIFY(!log.lines().first().contains("watch-token"));
        // Nothing is left to fire later.
        clock.advance(20);
        QCOMPARE(failed.size(), 1);
    }

    // A service that prepares its model answers 503 with how far it is: the watch shows it and
    // sends the kept recording again after a pause, longer than the time-out of one request
    // when the preparation gets further, until the words come, the service gives up, or the
    // preparation stalls for the service's own bound. A 503 that says nothing of a model is a
    // refusal as before.
    void waitsWhileTheServicePreparesItsModel_data() {
        QTest::addColumn<QList<ScriptedReply>>("replies");
        QTest::addColumn<QList<int>>("percents"); // what preparingPercent showed, in turn
        QTest::addColumn<QString>("words");       // empty: failed with `problem`
        QTest::addColumn<TranscriptionProblem>("problem");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<double>("endsAt"); // on the clock, at the latest
        const auto preparing = [](int percent) {
            return json(503, QString(R"({"success":false,"error":"the model is being )"
                                     R"(prepared","preparing":%1})")
                                 .arg(percent)
                                 .toUtf8());
        };
        QList<ScriptedReply> gettingReady{preparing(0)};
        for (int percent = 2; percent <= 100; percent += 4)
            gettingReady.append(preparing(percent));
        gettingReady.append(json(200, R"({"success":true,"text":"go forward ten meters"})"));
        QList<int> shown{-1, 0};
        for (int percent = 2; percent <= 100; percent += 4)
            shown.append(percent);
        QTest::newRow("gets ready") << gettingReady << (shown << -1) << "go forward ten meters"
                                    << TranscriptionProblem::Failed << QString() << 13.5;
        QTest::newRow("given up by the service")
            << QList<ScriptedReply>{preparing(43),
                                    json(502, R"({"success":false,"error":"the local model )"
                                              R"(is not available: no disk"})")}
            << QList<int>{-1, 43, -1} << QString() << TranscriptionProblem::Refused
            << "Transcription refused: HTTP status 502 (the local model is not available: no "
               "disk)"
            << 1.0;
        QTest::newRow("busy, not preparing")
            << QList<ScriptedReply>{json(503, R"({"success":false,"error":"busy"})")}
            << QList<int>{-1} << QString() << TranscriptionProblem::Refused
            << "Transcription refused: HTTP status 503 (busy)" << 0.0;
        QTest::newRow("stalls") << QList<ScriptedReply>(300, preparing(43))
                                << QList<int>{-1, 43, -1} << QString()
                                << TranscriptionProblem::TimedOut
                                << "Transcription failed: the service's model was still being "
                                   "prepared after 120 s without progress"
                                << 120.0;
    }
    void waitsWhileTheServicePreparesItsModel() {
        QFETCH(QList<ScriptedReply>, replies);
        QFETCH(QList<int>, percents);
        QFETCH(QString, words);
        QFETCH(TranscriptionProblem, problem);
        QFETCH(QString, logged);
        QFETCH(double, endsAt);
        testsupport::VirtualClock clock;
        testsupport::DiagnosticsCapture log;
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        for (const ScriptedReply& reply : replies)
            server.enqueue(reply);
        Rig rig(server);
        QSignalSpy heard(&rig.transcriber, &RecordingTranscriber::transcribed);
        QSignalSpy failed(&rig.transcriber, &RecordingTranscriber::failed);
        QList<int> shown{rig.transcriber.preparingPercent()};
        connect(&rig.transcriber, &RecordingTranscriber::preparingPercentChanged, this,
                [&] { shown.append(rig.transcriber.preparingPercent()); });
        const auto ended = [&] { return !heard.isEmpty() || !failed.isEmpty(); };
        const QByteArray samples = tone(400);

        rig.transcriber.transcribe(samples, "en");
        // Each answer is taken in (which posts the pause before the next request, or ends it)
        // before the clock moves on by the pause.
        while (!ended() && clock.now() < 200) {
            const quint64 posted = clock.timersPosted();
            QVERIFY(clock.runUntil([&] { return ended() || clock.timersPosted() > posted; }));
            if (!ended()) {
                QVERIFY(rig.transcriber.transcribing());
                clock.advance(0.5);
            }
        }
        QVERIFY2(clock.now() <= endsAt + 0.5, qPrintable(QString::number(clock.now())));
        QVERIFY2(clock.now() >= endsAt - 0.5, qPrintable(QString::number(clock.now())));
        QCOMPARE(shown, percents);
        QVERIFY(!rig.transcriber.transcribing());
        QCOMPARE(heard.size(), words.isEmpty() ? 0 : 1);
        QCOMPARE(failed.size(), words.isEmpty() ? 1 : 0);
        if (words.isEmpty()) {
            QCOMPARE(failed.first().first().value<TranscriptionProblem>(), problem);
            QCOMPARE(log.lines().size(), 1);
            QVERIFY2(log.lines().first().startsWith(logged), qPrintable(log.lines().first()));
        } else {
            QCOMPARE(heard.first().first().toString(), words);
            QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('\n')));
        }
        // The same recording each time, and nothing left to fire later.
        const int requests = server.requests().size();
        for (const testsupport::RecordedRequest& request : server.requests())
            QCOMPARE(request.body, speech::wavFile(samples));
        clock.advance(200);
        QCOMPARE(heard.size() + failed.size(), 1);
        QCOMPARE(server.requests().size(), requests);
    }

    // Cancelled while the service prepares its model, nothing more goes out or follows.
    void abandonedWhilePreparing() {
        testsupport::VirtualClock clock;
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        for (int i = 0; i < 3; ++i)
            server.enqueue(json(503, R"({"success":false,"preparing":43})"));
        Rig rig(server);
        QSignalSpy heard(&rig.transcriber, &RecordingTranscriber::transcribed);
        QSignalSpy failed(&rig.transcriber, &RecordingTranscriber::failed);

        rig.transcriber.transcribe(tone(300), "en");
        QVERIFY(clock.runUntil([&] { return rig.transcriber.preparingPercent() == 43; }));
        rig.transcriber.abandon();
        QCOMPARE(rig.transcriber.preparingPercent(), -1);
        QVERIFY(!rig.transcriber.transcribing());
        clock.advance(200);
        QVERIFY(!server.waitForRequests(2, 300));
        QVERIFY(heard.isEmpty());
        QVERIFY(failed.isEmpty());
    }

    // A service that is not there fails at once, not at the time-out.
    void serviceDownFailsAtOnce() {
        testsupport::VirtualClock clock;
        testsupport::DiagnosticsCapture log;
        auto gone = std::make_unique<testsupport::ScriptedHttpServer>();
        QVERIFY(gone->listen());
        Rig rig(*gone);
        gone.reset(); // its port is closed now
        QSignalSpy failed(&rig.transcriber, &RecordingTranscriber::failed);

        rig.transcriber.transcribe(tone(300), "en");
        QVERIFY(clock.runUntil([&] { return !failed.isEmpty(); }));
        QCOMPARE(clock.now(), 0.0);
        QCOMPARE(failed.first().first().value<TranscriptionProblem>(),
                 TranscriptionProblem::Failed);
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().first().startsWith("Transcription failed: "),
                 qPrintable(log.lines().first()));
    }

    // Unless the service offers it and the user allows it, no request goes out at all; the
    // choice is kept in the preferences and is off until made.
    void nothingGoesOutUnlessOfferedAndAllowed_data() {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("neither") << false << false;
        QTest::newRow("offered, not allowed") << true << false;
        QTest::newRow("allowed, not offered") << false << true;
    }
    void nothingGoesOutUnlessOfferedAndAllowed() {
        QFETCH(bool, offered);
        QFETCH(bool, allowed);
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        testsupport::IsolatedPreferences preferences;
        const QString file = preferences.useFreshFile();
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        {
            RecordingTranscriber fresh({});
            QVERIFY(!fresh.allowed());
        }
        RecordingTranscriber transcriber([] { return std::optional<QString>("watch-token"); });
        QSignalSpy active(&transcriber, &RecordingTranscriber::activeChanged);
        transcriber.setOffered(offered);
        transcriber.setAllowed(allowed);
        QVERIFY(!transcriber.active());
        QVERIFY(active.isEmpty());
        QSignalSpy failed(&transcriber, &RecordingTranscriber::failed);

        transcriber.transcribe(tone(300), "en");
        QVERIFY(!transcriber.transcribing());
        QVERIFY(!server.waitForRequests(1, 300));
        QVERIFY(failed.isEmpty());
        platform::Preferences::shared().sync();
        QCOMPARE(
            platform::Preferences(file).value(RecordingTranscriber::kAllowedPreference).toBool(),
            allowed);
    }

    // A service that transcribes on its own machine needs no choice of the user's: the
    // recording goes to it while it offers transcription; any other service still waits for
    // the user's choice.
    void onDeviceNeedsNoChoice_data() {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("onDevice");
        QTest::addColumn<bool>("sent");
        QTest::newRow("on device") << true << true << true;
        QTest::newRow("not on device") << true << false << false;
        QTest::newRow("on device, not offered") << false << true << false;
    }
    void onDeviceNeedsNoChoice() {
        QFETCH(bool, offered);
        QFETCH(bool, onDevice);
        QFETCH(bool, sent);
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(json(200, R"({"success":true,"text":"Geh zehn Meter vorwärts"})"));
        Rig rig(server);
        rig.transcriber.setAllowed(false);
        rig.transcriber.setOffered(offered);
        QSignalSpy active(&rig.transcriber, &RecordingTranscriber::activeChanged);
        rig.transcriber.setOnDevice(onDevice);
        QCOMPARE(rig.transcriber.active(), sent);
        QCOMPARE(active.size(), sent ? 1 : 0);
        QSignalSpy words(&rig.transcriber, &RecordingTranscriber::transcribed);

        rig.transcriber.transcribe(tone(300), "de");
        QCOMPARE(server.waitForRequests(1, sent ? 20000 : 300), sent);
        if (sent) {
            QTRY_COMPARE_WITH_TIMEOUT(words.size(), 1, 20000);
            QCOMPARE(words.first().first().toString(), QString("Geh zehn Meter vorwärts"));
            QCOMPARE(server.requests().first().path, "/api/transcriptions?language=de");
        }
        QVERIFY(!rig.transcriber.allowed());
    }

    // From the watch through the local service to a transcription server: the server gets a
    // 16 kHz mono 16-bit WAV as long as the utterance, in the interface's language.
    void wholeWayThroughTheService() {
        testsupport::FakeTranscriber upstream({200, R"({"text":"Geh zehn Meter vorwärts."})", 0});
        service::TranscriptionRelay relay({upstream.url(), "whisper-1", {}});
        servicetest::RunningService service(nullptr, nullptr, 32, {}, {}, &relay);
        const servicetest::Reply registered = servicetest::exchange(
            service.http.port(),
            {"POST", "/api/users/register", "application/x-www-form-urlencoded",
             "apple_id=&device_id=wrist&email=&language=de&password="});
        const QString token = servicetest::jsonOf(registered.body).value("token").toString();
        QVERIFY(!token.isEmpty());
        const QString base = QString("http://127.0.0.1:%1").arg(service.http.port());
        platform::ServiceAddressOverride addresses(base + "/api", base);
        testsupport::IsolatedPreferences preferences;
        preferences.useFreshFile();
        RecordingTranscriber transcriber([token] { return std::optional<QString>(token); });
        transcriber.setOffered(true);
        transcriber.setAllowed(true);
        QSignalSpy words(&transcriber, &RecordingTranscriber::transcribed);

        transcriber.transcribe(tone(2350), "de");
        QVERIFY(words.wait(10000));
        QCOMPARE(words.first().first().toString(), QString("Geh zehn Meter vorwärts."));
        const testsupport::ReceivedRecording got = upstream.received();
        QVERIFY(got.wavHeader);
        QCOMPARE(got.sampleRate, 16000);
        QCOMPARE(got.channels, 1);
        QCOMPARE(got.bits, 16);
        QVERIFY2(std::abs(got.milliseconds - 2350) <= 100,
                 qPrintable(QString::number(got.milliseconds)));
        QCOMPARE(got.language, QString("de"));
    }
};

QTEST_GUILESS_MAIN(TestTranscriber)
#include "tst_transcriber.moc"
