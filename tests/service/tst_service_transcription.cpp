// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeTranscriber.h"
#include "RequestLog.h"
#include "ServiceHarness.h"
#include "ServiceTestSupport.h"
#include "responders/TranscriptionRelay.h"

#include "speech/WavFile.h"

#include <QTest>

#include <cmath>
#include <memory>

using namespace service;
using servicetest::exchange;
using servicetest::jsonOf;
using servicetest::registerAt;
using servicetest::Reply;
using servicetest::RunningService;
using testsupport::FakeTranscriber;

namespace {

// The "key refused, and quoted" row spells this same text out inside its error body and expects
// [API key] in its place in the log, so the two must change together.
const char apiKey[] = "sk-test-secret-4711";

// `milliseconds` of a 440 Hz tone, 16 kHz mono 16-bit.
QByteArray tone(int milliseconds) {
    QByteArray samples;
    // 16 samples make a millisecond at 16 kHz, and each takes two bytes: 1300 ms gives 20800
    // samples, or 41600 bytes.
    const int count = milliseconds * 16;
    samples.resize(count * 2);
    // The peak of 8000 stays well inside the range of qint16, and is loud enough that the relay
    // does not drop the tone as silence. WAV samples are little-endian whatever the host is, hence
    // the explicit conversion.
    for (int i = 0; i < count; ++i)
        qToLittleEndian(qint16(8000 * std::sin(i * 440.0 * 2 * M_PI / 16000)),
                        samples.data() + 2 * i);
    return samples;
}

// A WAV header for `dataSize` bytes with the given layout, as a hand-made file would have it.
QByteArray header(quint32 rate, quint16 channels, quint16 bits, quint32 dataSize) {
    // The header of an empty recording is the template, and its fields are overwritten in place.
    // The fixed offsets hold only while wavFile() writes the plain 44-byte header: a 16-byte fmt
    // chunk with the data chunk straight after it.
    QByteArray wav = speech::wavFile({});
    // The RIFF size leaves out its own first 8 bytes, so a 44-byte header counts as 36 plus the
    // samples.
    qToLittleEndian(quint32(36 + dataSize), wav.data() + 4);
    qToLittleEndian(channels, wav.data() + 22);
    qToLittleEndian(rate, wav.data() + 24);
    // Bytes per second, and below it bytes per frame, follow from the layout so that the header
    // agrees with itself: 16 kHz stereo at 16 bits gives 64000 and 4. A row then fails for its
    // layout and not for a contradiction.
    qToLittleEndian(quint32(rate * channels * bits / 8), wav.data() + 28);
    qToLittleEndian(quint16(channels * bits / 8), wav.data() + 32);
    qToLittleEndian(bits, wav.data() + 34);
    qToLittleEndian(dataSize, wav.data() + 40);
    return wav;
}

// `wav` with an empty LIST chunk before its samples, as many recorders write.
QByteArray withListChunk(QByteArray wav) {
    // Offset 36 is where the data chunk starts in the plain header, so the samples move from byte
    // 44 to byte 52. The length of 8 must be given, since the literal holds null bytes and would
    // otherwise end after "LIST".
    wav.insert(36, QByteArray("LIST\0\0\0\0", 8));
    // The RIFF size has to grow with the inserted chunk, or the file would be damaged rather than
    // merely longer in its header.
    qToLittleEndian(quint32(wav.size() - 8), wav.data() + 4);
    return wav;
}

// The language goes into the query as it stands, without escaping, so pass only plain letters. An
// empty one still sends the parameter, with no value.
Reply transcribe(quint16 port, const QByteArray& token, const QByteArray& body,
                 const std::string& language = "en", const QByteArray& type = "audio/wav") {
    return exchange(port, {"POST", "/api/transcriptions?language=" + language, type, body, token});
}

// A relay to `url` that gives up on a silent server after a second.
TranscriptionRelay relayTo(const QString& url) {
    TranscriptionConfig config{url, "whisper-large", apiKey};
    // The "slow" row stalls its server for 2500 ms, so this bound must stay below that for the row
    // to end in a timeout.
    config.readTimeoutSeconds = 1;
    return TranscriptionRelay(config);
}

} // namespace

// Most tests post to a running service whose relay talks to a fake server, and check both ends:
// what the caller is answered and what the server received. The test of pieces calls the relay
// directly, and the chat test has no relay. Each test builds its own servers, so rows share no
// state.
class ServiceTranscriptionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The server gets a plain 16 kHz mono 16-bit WAV of the utterance, the model, the
    // interface's language and the key; the watch gets the words.
    void recordingIsRelayedAndItsWordsAnswered_data() {
        QTest::addColumn<int>("milliseconds");
        QTest::addColumn<QString>("language");
        QTest::newRow("short English") << 1300 << "en";
        QTest::newRow("German, half a minute") << 30000 << "de";
        // The longest recording that is still accepted: 60 s are 1920000 bytes of samples, and
        // badRequestsAreRefused has a row one sample above it.
        QTest::newRow("Turkish, the full minute") << 60000 << "tr";
    }
    void recordingIsRelayedAndItsWordsAnswered() {
        QFETCH(int, milliseconds);
        QFETCH(QString, language);
        // The spaces around the words are deliberate: the answer is expected without them.
        FakeTranscriber upstream({200, R"({"text":"  Geh zehn Meter vorwärts. "})", 0});
        TranscriptionRelay relay = relayTo(upstream.url());
        // The service holds only a pointer to the relay, so the relay is declared first and thus
        // destroyed last.
        RunningService service(nullptr, nullptr, 32, {}, {}, &relay);
        const QByteArray token = registerAt(service.http.port());

        const Reply reply = transcribe(service.http.port(), token,
                                       speech::wavFile(tone(milliseconds)), language.toStdString());
        QCOMPARE(reply.status, 200);
        QCOMPARE(jsonOf(reply.body).value("text").toString(), "Geh zehn Meter vorwärts.");
        const testsupport::ReceivedRecording got = upstream.received();
        QVERIFY(got.wavHeader);
        QCOMPARE(got.sampleRate, 16000);
        QCOMPARE(got.channels, 1);
        QCOMPARE(got.bits, 16);
        // The length is compared with a tolerance of 100 ms, not to the sample.
        QVERIFY2(std::abs(got.milliseconds - milliseconds) <= 100,
                 qPrintable(QString::number(got.milliseconds)));
        QCOMPARE(got.model, "whisper-large");
        QCOMPARE(got.language, language);
        QCOMPARE(got.responseFormat, "json");
        QCOMPARE(got.authorization, QString("Bearer ") + apiKey);
    }

    // A server that hears only the start of a recording gets it in pieces; silence goes to no
    // server at all (Whisper makes up words for it).
    void recordingGoesInPiecesWithoutItsSilence_data() {
        QTest::addColumn<int>("pieceSeconds");
        QTest::addColumn<QByteArray>("samples");
        QTest::addColumn<int>("requests");
        // The length of the last recording the server received, which shows how the final piece
        // was cut; -1 stands for none received.
        QTest::addColumn<qint64>("lastMilliseconds");
        QTest::addColumn<QString>("text");
        const QByteArray silence(10 * 16000 * 2, '\0');
        const QString words = "Geh zehn Meter vorwärts.";
        // A piece length of 0 means the recording is not cut at all.
        QTest::newRow("a minute, whole") << 0 << tone(60000) << 1 << qint64(60000) << words;
        QTest::newRow("a minute in halves")
            << 30 << tone(60000) << 2 << qint64(30000) << words + " " + words;
        // The cut falls at 30 s and leaves a last piece of 15 s; it is neither padded nor joined
        // to the first. The two answers are trimmed and joined with one space.
        QTest::newRow("45 s in pieces of 30 s")
            << 30 << tone(45000) << 2 << qint64(15000) << words + " " + words;
        // These 40 s are cut into 30 s of tone and 10 s of zeros. The second piece is silent
        // throughout, so one request remains and the words come once.
        QTest::newRow("silence after 30 s of speech")
            << 30 << tone(30000) + silence << 1 << qint64(30000) << words;
        // Silence is a success with no words, not an error: the test still requires ok(). The
        // request count of 0 is what shows that nothing was sent.
        QTest::newRow("silence alone") << 30 << silence << 0 << qint64(-1) << QString();
        QTest::newRow("silence alone, whole") << 0 << silence << 0 << qint64(-1) << QString();
    }
    void recordingGoesInPiecesWithoutItsSilence() {
        QFETCH(int, pieceSeconds);
        QFETCH(QByteArray, samples);
        QFETCH(int, requests);
        QFETCH(qint64, lastMilliseconds);
        QFETCH(QString, text);
        FakeTranscriber upstream({200, R"({"text":"  Geh zehn Meter vorwärts. "})", 0});
        TranscriptionConfig config{upstream.url(), "whisper-large", {}};
        config.maxPieceSeconds = pieceSeconds;
        // No service is needed here, as the relay takes bare samples without a WAV header and
        // returns the words or an error.
        const Transcription heard = TranscriptionRelay(config).transcribe(samples, "de");
        QVERIFY2(heard.ok(), qPrintable(heard.error));
        QCOMPARE(heard.text, text);
        const testsupport::ReceivedRecording got = upstream.received();
        QCOMPARE(got.requests, requests);
        QVERIFY2(std::abs(got.milliseconds - lastMilliseconds) <= 100,
                 qPrintable(QString::number(got.milliseconds)));
    }

    // Whatever the server does wrong, the watch gets a 5xx with one line, the log says what
    // happened as for the chat upstream, and the key is in neither.
    void upstreamFailuresAreAnsweredAndLogged_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<int>("answered");
        QTest::addColumn<QString>("logged");
        // Nothing listens in this row, so its status, body and stall are only placeholders for the
        // columns.
        QTest::newRow("down") << false << 200 << QByteArray() << 0 << 502
                              << "transcription upstream failure: could not connect to 127.0.0.1";
        QTest::newRow("key refused, and quoted")
            << true << 401
            << QByteArray(R"({"error":{"message":"Incorrect API key: sk-test-secret-4711"}})") << 0
            << 502
            << "transcription upstream failure: HTTP status 401 (Incorrect API key: [API key])";
        // Only this row expects 504, for a server that is reached but stays silent; the other
        // failures give 502. The body is a valid transcription, so the delay alone makes it fail.
        QTest::newRow("slow") << true << 200 << QByteArray(R"({"text":"late"})") << 2500 << 504
                              << "transcription upstream failure: the answer broke off or went "
                                 "silent";
        QTest::newRow("garbage JSON")
            << true << 200 << QByteArray("{\"text\": [unfinished") << 0 << 502
            << "transcription upstream failure: the answer is not a transcription (no \"text\" in "
               "a JSON object)";
        // Valid JSON is not enough: a "text" that is a number counts as no text.
        QTest::newRow("JSON without words")
            << true << 200 << QByteArray(R"({"text": 12})") << 0 << 502
            << "transcription upstream failure: the answer is not a transcription (no \"text\" in "
               "a JSON object)";
    }
    void upstreamFailuresAreAnsweredAndLogged() {
        QFETCH(bool, reachable);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, stallMs);
        QFETCH(int, answered);
        QFETCH(QString, logged);
        // Declared outside the branch so that a reachable server lives until the end of the test;
        // it stays null in the "down" row.
        std::unique_ptr<FakeTranscriber> upstream;
        QString url;
        if (reachable) {
            upstream = std::make_unique<FakeTranscriber>(
                FakeTranscriber::Reply{status, body.toStdString(), stallMs});
            url = upstream->url();
        } else {
            url = FakeTranscriber().url(); // its port is free again once it is gone
        }
        // The capture has to be in place before the request, as the failure is logged while the
        // request is served.
        servicetest::LogCapture log;
        TranscriptionRelay relay = relayTo(url);
        RunningService service(nullptr, nullptr, 32, {}, {}, &relay);
        const QByteArray token = registerAt(service.http.port());

        // A tone and not zeros: silence would never be sent, and the upstream failure would not
        // occur.
        const Reply reply = transcribe(service.http.port(), token, speech::wavFile(tone(800)));
        QCOMPARE(reply.status, answered);
        QVERIFY2(jsonOf(reply.body)
                     .value("error")
                     .toString()
                     .startsWith("the transcription server failed: "),
                 reply.body.constData());
        QVERIFY2(log.lines().join(u'\n').contains(logged), qPrintable(log.lines().join(u'\n')));
        QVERIFY(!log.lines().join(u'\n').contains(apiKey));
        QVERIFY(!reply.body.contains(apiKey));
    }

    // Bad input gets a 4xx that says what is wrong, before anything goes upstream; the
    // service serves on.
    void badRequestsAreRefused_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QByteArray good = speech::wavFile(tone(500));
        const QByteArray wav = "audio/wav";
        // Each row spoils one thing and keeps the rest good, so that its status and text point to
        // one check.
        QTest::newRow("not signed in")
            << false << true << wav << QByteArray("en") << good << 401 << "not signed in";
        QTest::newRow("not offered")
            << true << false << wav << QByteArray("en") << good << 404 << "does not transcribe";
        QTest::newRow("unknown language")
            << true << true << wav << QByteArray("xx") << good << 400 << "\"xx\"";
        QTest::newRow("no language")
            << true << true << wav << QByteArray() << good << 400 << "is not one of";
        QTest::newRow("not audio/wav") << true << true << QByteArray("text/plain")
                                       << QByteArray("en") << good << 415 << "audio/wav";
        QTest::newRow("no body") << true << true << wav << QByteArray("en") << QByteArray() << 400
                                 << "not a WAV recording";
        QTest::newRow("not a WAV")
            << true << true << wav << QByteArray("en") << QByteArray("hello there, not audio")
            << 400 << "not a WAV recording";
        // The 882 bytes are 10 ms at this rate, so the recording is sound in itself and only its
        // rate is refused.
        QTest::newRow("44.1 kHz") << true << true << wav << QByteArray("en")
                                  << header(44100, 1, 16, 882) + QByteArray(882, 0) << 400
                                  << "16 kHz mono 16-bit";
        QTest::newRow("stereo") << true << true << wav << QByteArray("en")
                                << header(16000, 2, 16, 64) + QByteArray(64, 0) << 400
                                << "16 kHz mono 16-bit";
        QTest::newRow("8-bit") << true << true << wav << QByteArray("en")
                               << header(16000, 1, 8, 64) + QByteArray(64, 0) << 400
                               << "16 kHz mono 16-bit";
        // The header promises 6400 bytes of samples, but 64 follow.
        QTest::newRow("data past the end")
            << true << true << wav << QByteArray("en")
            << header(16000, 1, 16, 6400) + QByteArray(64, 0) << 400 << "damaged";
        QTest::newRow("no samples")
            << true << true << wav << QByteArray("en") << speech::wavFile({}) << 400 << "no audio";
        // With its header this body is 1952044 bytes, and it is refused for its size.
        QTest::newRow("a minute and a second")
            << true << true << wav << QByteArray("en") << speech::wavFile(tone(61000)) << 413
            << "too large";
        // 1920002 bytes of samples, with a header of 52 bytes, make 1920054. That still passes the
        // bound on the body, so the length of the samples themselves has to be checked. The two
        // rows together pin both bounds.
        QTest::newRow("a minute and a sample, in a longer header")
            << true << true << wav << QByteArray("en")
            << withListChunk(speech::wavFile(QByteArray(60 * 32000 + 2, 0))) << 413
            << "longer than 60 seconds";
    }
    void badRequestsAreRefused() {
        QFETCH(bool, signedIn);
        QFETCH(bool, offered);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, language);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        FakeTranscriber upstream;
        TranscriptionRelay relay = relayTo(upstream.url());
        RunningService service(nullptr, nullptr, 32, {}, {}, offered ? &relay : nullptr);
        // Registration happens even for the row that is not signed in; that row just leaves the
        // token out of its request.
        const QByteArray token = registerAt(service.http.port());

        const Reply reply = transcribe(service.http.port(), signedIn ? token : QByteArray(), body,
                                       language.toStdString(), type);
        QCOMPARE(reply.status, status);
        QVERIFY2(jsonOf(reply.body).value("error").toString().contains(error),
                 reply.body.constData());
        // Refused input must not cost a request upstream, so the count is checked after the reply
        // has come.
        QCOMPARE(upstream.received().requests, 0);
        // A second request shows that the service still answers after the bad one. The setting
        // must be a real boolean that matches whether a relay was given: a missing value would not
        // equal false.
        const Reply settings = exchange(service.http.port(), {"GET", "/api/v1/parlova/settings"});
        QCOMPARE(settings.status, 200);
        QCOMPARE(jsonOf(settings.body).value("list").toObject().value("transcription"),
                 QJsonValue(offered));
    }

    // A chat keeps its own bound when its body comes in pieces without a length.
    void chunkedChatBodyKeepsTheChatBound() {
        RunningService service;
        const QByteArray token = registerAt(service.http.port());
        httplib::Client client("127.0.0.1", service.http.port());
        // Ten bytes above the bound of 1048576. The text contains no multipart boundary, but the
        // answer must still be about the size.
        const std::string big((1 << 20) + 10, 'x');
        httplib::Headers headers{{"Authorization", token.toStdString()}};
        // A content provider without a length makes httplib send the body chunked, so the service
        // cannot refuse it by a Content-Length and must count what arrives.
        const httplib::Result result = client.Post(
            "/api/chats", headers,
            [&big](size_t offset, httplib::DataSink& sink) {
                // The body goes out as 16 pieces of 65536 bytes and a last one of 10; at offset
                // 1048576 the condition below holds and done() ends the body.
                sink.write(big.data() + offset, std::min<size_t>(65536, big.size() - offset));
                if (offset + 65536 >= big.size())
                    sink.done();
                return true;
            },
            "multipart/form-data; boundary=b");
        // The result is empty when no response came back, so it is checked before it is
        // dereferenced.
        QVERIFY(result);
        QCOMPARE(result->status, 413);
        QVERIFY(QByteArray::fromStdString(result->body).contains("at most 1048576 bytes"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include must follow,
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ServiceTranscriptionTest)
#include "tst_service_transcription.moc"
