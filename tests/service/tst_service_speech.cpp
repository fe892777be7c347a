// SPDX-License-Identifier: GPL-3.0-or-later
// The service's voice with a stand-in for Piper's program: a shell script that keeps what it
// was given and answers as the test tells it.
#include "ServiceHarness.h"
#include "ServiceOptions.h"
#include "engine/LocalEngine.h"
#include "engine/VoiceEngine.h"

#include "speech/WavFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace service;
using servicetest::exchange;
using servicetest::jsonOf;
using servicetest::registerAt;
using servicetest::Reply;
using servicetest::RunningService;

namespace {

// How the stand-in answers.
enum class Behaviour { Speaks, Fails, Babbles, Hangs };

// Piper's program and a voice in a folder of their own. The program writes its arguments to
// "arguments" and its standard input to "said".
class FakePiper {
public:
    // The folder and the sound exist before this body runs, since both are members with their own
    // initialisers. The files written here through named QFile objects are flushed and closed when
    // the constructor ends, so the script and its sound are complete before a test can start them.
    explicit FakePiper(Behaviour behaviour) : behaviour(behaviour) {
        // Both voice files are empty: the script doesn't read them, they just have to be there.
        QFile(dir.filePath("voice.onnx")).open(QIODevice::WriteOnly);
        QFile(dir.filePath("voice.onnx.json")).open(QIODevice::WriteOnly);
        QFile sound(dir.filePath("sound.wav"));
        sound.open(QIODevice::WriteOnly);
        sound.write(wav);
        // The script changes into its folder first, so the plain file names after that land there
        // whatever directory the service runs in. "$@" in quotes keeps each argument whole and
        // printf gives it a line of its own. cat reads until the end of input, so the caller has
        // to close the program's standard input before any answer comes.
        const QString keep =
            QString("cd '%1'; printf '%s\\n' \"$@\" > arguments; cat > said\n").arg(dir.path());
        // The order must match Behaviour, whose value is the index. All four answers come after
        // the arguments and the text are kept. The exec makes sleep take the shell's place, so
        // ending the started process ends the sleep too and leaves no child behind holding the
        // output open.
        const QString answers[] = {"cat sound.wav\n", "echo 'Traceback' >&2; exit 3\n",
                                   "echo 'not a sound'\n", "exec sleep 30\n"};
        QFile program(programPath());
        program.open(QIODevice::WriteOnly);
        program.write(("#!/bin/sh\n" + keep + answers[int(behaviour)]).toUtf8());
        program.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    QString programPath() const { return dir.filePath("piper"); }
    // Generous, but for the one that hangs, which is ended sooner.
    VoiceConfig config() const {
        // The hanging voice's limit has to run out well before the script's 30 second sleep does,
        // or the script would end by itself and the 504 row would not see a timeout.
        return {programPath(), dir.filePath("voice.onnx"),
                behaviour == Behaviour::Hangs ? 300 : 60000};
    }
    // A file that can't be opened reads as empty, so a program that never ran shows up as a failed
    // comparison with the expected content.
    QByteArray file(const QString& name) const {
        QFile file(dir.filePath(name));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    const Behaviour behaviour;
    // The folder is removed with this object, so a FakePiper has to outlive the engine and the
    // service that use its paths.
    QTemporaryDir dir;
    // 3200 equal bytes with a WAV header around them. The tests compare the whole file, so the
    // service has to hand the sound on byte for byte.
    const QByteArray wav = speech::wavFile(QByteArray(3200, '\x10'));
};

// The query is put directly behind the language and must bring its own "&", as in "en" +
// "&rate=0.5". Nothing is escaped here. An empty token stands for a caller who is not signed in.
Reply speak(quint16 port, const QByteArray& token, const QByteArray& text,
            const std::string& language = "en", const std::string& query = {},
            const QByteArray& type = "text/plain; charset=utf-8") {
    return exchange(port, {"POST", "/api/speech?language=" + language + query, type, text, token});
}

} // namespace

class ServiceSpeechTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The text reaches the program on its standard input as one line, never as an argument
    // or as shell words; its WAV file is the answer.
    void textIsSpokenThroughStandardInput_data() {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("pace");
        QTest::newRow("the voice's pace") << QByteArray() << QByteArray();
        // The length scales fit 2 to the power of minus the rate: 0.5 gives 0.707. A rate of -7
        // would give 128 that way, but 2.000 is expected, which is the scale for -1, so a rate out
        // of range is held at the limit and not refused.
        QTest::newRow("faster") << QByteArray("&rate=0.5") << QByteArray("--length-scale\n0.707\n");
        QTest::newRow("slowest, and beyond")
            << QByteArray("&rate=-7") << QByteArray("--length-scale\n2.000\n");
    }
    void textIsSpokenThroughStandardInput() {
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, pace);
        FakePiper piper(Behaviour::Speaks);
        VoiceEngine voice(piper.config());
        RunningService service(nullptr, nullptr, 32, {}, {}, nullptr, nullptr, &voice);
        const QByteArray token = registerAt(service.http.port());
        const QByteArray text = "Say \"$(touch owned)\" `touch owned`;\nthen stop — ça va?";

        const Reply reply = speak(service.http.port(), token, text, "en", query.toStdString());
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.contentType, QByteArray("audio/wav"));
        QCOMPARE(reply.body, piper.wav);
        // The line break inside the text has become a space, and one line break ends the input.
        QCOMPARE(piper.file("said"),
                 QByteArray("Say \"$(touch owned)\" `touch owned`; then stop — ça va?\n"));
        // With one argument to a line, "--output-file" and "-" are seen to be separate arguments.
        // Without a rate the pace is empty, which also proves that no length scale is passed then.
        QCOMPARE(piper.file("arguments"), "--model\n" + piper.dir.filePath("voice.onnx").toUtf8() +
                                              "\n--output-file\n-\n" + pace);
        QVERIFY(!QFile::exists(piper.dir.filePath("owned")));
        // The settings are asked for without a token, so a client can learn the spoken languages
        // before it signs in.
        const QJsonObject settings =
            jsonOf(exchange(service.http.port(), {"GET", "/api/v1/parlova/settings"}).body)
                .value("list")
                .toObject();
        QCOMPARE(settings.value("speech_synthesis"), QJsonValue(QJsonArray{"en"}));
    }

    // Each row spoils one thing and keeps the rest valid, so the status can be traced to one
    // cause. The error is a part of the message to look for, not the whole of it.
    void badRequestsAndVoiceFailuresAreAnswered_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const int speaks = int(Behaviour::Speaks);
        const QByteArray en = "en";
        const QByteArray plain = "text/plain; charset=utf-8";
        QTest::newRow("not signed in")
            << false << true << speaks << en << plain << QByteArray("Hi.") << QByteArray() << 401
            << "not signed in";
        QTest::newRow("no voice") << true << false << speaks << en << plain << QByteArray("Hi.")
                                  << QByteArray() << 404 << "no voice";
        QTest::newRow("German") << true << true << speaks << QByteArray("de") << plain
                                << QByteArray("Hallo.") << QByteArray() << 404
                                << "no voice for \"de\"";
        QTest::newRow("not text") << true << true << speaks << en << QByteArray("application/json")
                                  << QByteArray("{}") << QByteArray() << 415 << "text/plain";
        QTest::newRow("only spaces") << true << true << speaks << en << plain
                                     << QByteArray(" \n\t ") << QByteArray() << 400 << "no text";
        // The byte E9 opens a three byte sequence in UTF-8 and nothing follows it, so the text
        // can't be decoded although its type claims UTF-8.
        QTest::newRow("not UTF-8") << true << true << speaks << en << plain << QByteArray("caf\xe9")
                                   << QByteArray() << 400 << "UTF-8";
        // One letter over the limit. Plain ASCII has one byte for each letter, so the text is too
        // long whether bytes or characters are counted.
        QTest::newRow("too long") << true << true << speaks << en << plain
                                  << QByteArray(VoiceEngine::maxTextLength + 1, 'a') << QByteArray()
                                  << 413 << "at most 2000";
        // A rate that is no number is refused, unlike one that is merely out of range.
        QTest::newRow("rate not a number")
            << true << true << speaks << en << plain << QByteArray("Hi.")
            << QByteArray("&rate=fast") << 400 << "the rate";
        QTest::newRow("voice fails")
            << true << true << int(Behaviour::Fails) << en << plain << QByteArray("Hi.")
            << QByteArray() << 502 << "the voice failed";
        // The program ends with success here, so its output itself has to be checked, not just its
        // exit code.
        QTest::newRow("voice gives no sound")
            << true << true << int(Behaviour::Babbles) << en << plain << QByteArray("Hi.")
            << QByteArray() << 502 << "no sound";
        QTest::newRow("voice hangs") << true << true << int(Behaviour::Hangs) << en << plain
                                     << QByteArray("Hi.") << QByteArray() << 504 << "in time";
    }
    void badRequestsAndVoiceFailuresAreAnswered() {
        QFETCH(bool, signedIn);
        QFETCH(bool, offered);
        QFETCH(int, behaviour);
        QFETCH(QByteArray, language);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, query);
        QFETCH(int, status);
        QFETCH(QString, error);
        // The braces matter: with parentheses this line would declare a function called piper that
        // takes a Behaviour.
        FakePiper piper{Behaviour(behaviour)};
        VoiceEngine voice(piper.config());
        RunningService service(nullptr, nullptr, 32, {}, {}, nullptr, nullptr,
                               offered ? &voice : nullptr);
        // A user is registered in the "not signed in" row too, so the missing token alone causes
        // the 401.
        const QByteArray token = registerAt(service.http.port());

        const Reply reply = speak(service.http.port(), signedIn ? token : QByteArray(), text,
                                  language.toStdString(), query.toStdString(), type);
        QCOMPARE(reply.status, status);
        QVERIFY2(jsonOf(reply.body).value("error").toString().contains(error),
                 reply.body.constData());
        const QJsonObject settings =
            jsonOf(exchange(service.http.port(), {"GET", "/api/v1/parlova/settings"}).body)
                .value("list")
                .toObject();
        // Failing voices are still listed, since the list depends on whether a voice was given and
        // not on how it answers. A missing field would read as an empty array here.
        QCOMPARE(settings.value("speech_synthesis").toArray().isEmpty(), !offered);
    }

    // The voice counts as there only with the program and both of its files.
    void voiceIsInstalledWithItsProgramAndBothFiles_data() {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("installed");
        QTest::newRow("all there") << QString() << true;
        QTest::newRow("no program") << "piper" << false;
        QTest::newRow("no model") << "voice.onnx" << false;
        QTest::newRow("no model settings") << "voice.onnx.json" << false;
    }
    void voiceIsInstalledWithItsProgramAndBothFiles() {
        QFETCH(QString, missing);
        QFETCH(bool, installed);
        FakePiper piper(Behaviour::Speaks);
        // An empty name removes nothing. The removal is checked so that a misspelt name fails here
        // and doesn't test a complete folder by mistake.
        if (!missing.isEmpty())
            QVERIFY(QFile::remove(piper.dir.filePath(missing)));
        QCOMPARE(VoiceEngine(piper.config()).installed(), installed);
    }

    // The voice's model is the main revision's file in the Hugging Face cache; a revision that
    // is not a commit's name leads nowhere.
    void voiceModelIsFoundInTheHubCache_data() {
        QTest::addColumn<QByteArray>("revision");
        QTest::addColumn<bool>("found");
        // The line break at the end belongs to the row: it has to be trimmed before the name goes
        // into the path.
        QTest::newRow("commit") << QByteArray("787e2bde51f316fdd6727dbe37b765f37c766413\n") << true;
        QTest::newRow("path") << QByteArray("../../elsewhere") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void voiceModelIsFoundInTheHubCache() {
        QFETCH(QByteArray, revision);
        QFETCH(bool, found);
        QTemporaryDir hub;
        const QString model = hub.filePath("models--rhasspy--piper-voices");
        // Just the ref is made, no snapshot and no model, so the path must come from the ref's
        // text without a look at whether the model exists.
        QVERIFY(QDir().mkpath(model + "/refs"));
        QFile ref(model + "/refs/main");
        QVERIFY(ref.open(QIODevice::WriteOnly));
        ref.write(revision);
        // Closing writes out the buffered text, which must be on disk before the configuration is
        // read.
        ref.close();
        const QByteArray before = qgetenv("HF_HUB_CACHE");
        qputenv("HF_HUB_CACHE", hub.path().toLocal8Bit());
        ServiceOptions options;
        options.engineDir = "/opt/engine";
        const VoiceConfig config = localVoiceConfig(options);
        // The environment belongs to the whole process, and a failed QCOMPARE returns at once, so
        // the earlier value is written back before the comparisons.
        qputenv("HF_HUB_CACHE", before);
        QCOMPARE(config.program, QString("/opt/engine/bin/piper"));
        // Without a usable revision the model's path is empty, while the program's path is set in
        // both cases.
        QCOMPARE(config.model,
                 found ? model + "/snapshots/" + revision.trimmed() + "/" + localVoiceFile
                       : QString());
    }
};

QTEST_GUILESS_MAIN(ServiceSpeechTest)
#include "tst_service_speech.moc"
