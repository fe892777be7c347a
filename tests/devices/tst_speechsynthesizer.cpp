// SPDX-License-Identifier: GPL-3.0-or-later
// The voice's own logic, with an engine the test drives (ScriptedSpeechEngine, a static plugin):
// the end of each text is its own, whatever a stop leaves to come, and a voice whose engine
// hangs in its opening does not hold the process when it goes.
#include "ScriptedSpeechEngine.h"
#include "ThisExecutable.h"
#include "devices/SpeechSynthesizer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QtPlugin>

Q_IMPORT_PLUGIN(ScriptedSpeechPlugin)

using testsupport::ScriptedSpeechEngine;
using Problem = speech::SpeechOutput::Problem;

namespace {

constexpr char quitArgument[] = "--quit-while-the-engine-hangs";

bool soundOutput() {
    return true;
}

// The child run: the voice is destroyed while its engine hangs in its opening; writes how long
// that took.
int quitWhileTheEngineHangs() {
    ScriptedSpeechEngine::setStuck(true);
    QElapsedTimer clock;
    {
        devices::SpeechSynthesizer voice({QStringLiteral("scripted")}, soundOutput);
        voice.prepare(QStringLiteral("en"));
        if (!QTest::qWaitFor(ScriptedSpeechEngine::opening, 5000))
            return 1;
        clock.start();
    }
    std::printf("quit in %lld ms\n", clock.elapsed());
    return 0;
}

// Lets what the voice's thread reported reach the voice.
void settle() {
    ScriptedSpeechEngine::onEngine([](ScriptedSpeechEngine&) {});
    QCoreApplication::processEvents();
}

} // namespace

class TestSpeechSynthesizer : public QObject {
    Q_OBJECT
private slots:
    // A text stopped and the next one given at once: the Ready that ends the stopped text,
    // which the engine reports later, is not the end of the next.
    void eachTextEndsOnItsOwn_data() {
        QTest::addColumn<bool>("begunBeforeStop");
        QTest::addColumn<bool>("stopReported");
        QTest::newRow("stopped while it is said") << true << true;
        QTest::newRow("stopped before the engine began it") << false << true;
        // speech-dispatcher may say nothing of a text it drops before beginning it.
        QTest::newRow("stopped before it began, and nothing said of it") << false << false;
    }
    void eachTextEndsOnItsOwn() {
        QFETCH(bool, begunBeforeStop);
        QFETCH(bool, stopReported);
        devices::SpeechSynthesizer voice({QStringLiteral("scripted")}, soundOutput);
        QSignalSpy ready(&voice, &speech::SpeechOutput::ready);
        QSignalSpy started(&voice, &speech::SpeechOutput::started);
        QSignalSpy finished(&voice, &speech::SpeechOutput::finished);
        voice.prepare(QStringLiteral("en"));
        QVERIFY(ready.wait(10000));

        voice.say(QStringLiteral("A long first sentence."));
        QTRY_COMPARE_WITH_TIMEOUT(ScriptedSpeechEngine::latest()->said().size(), 1, 10000);
        if (begunBeforeStop) {
            ScriptedSpeechEngine::onEngine([](ScriptedSpeechEngine& engine) { engine.begin(); });
            QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
        }
        voice.stop();
        voice.say(QStringLiteral("The next one."));
        settle();
        // What the engine reports of the stopped text: its late start, then the stop's Ready.
        if (stopReported)
            ScriptedSpeechEngine::onEngine([](ScriptedSpeechEngine& engine) {
                engine.begin();
                engine.end();
            });
        settle();
        QCOMPARE(finished.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ScriptedSpeechEngine::latest()->said().size(), 2, 10000);

        ScriptedSpeechEngine::onEngine([](ScriptedSpeechEngine& engine) { engine.begin(); });
        settle();
        QCOMPARE(finished.size(), 0);
        ScriptedSpeechEngine::onEngine([](ScriptedSpeechEngine& engine) { engine.end(); });
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(started.size(), begunBeforeStop ? 2 : 1);
    }

    // Without a sound output nothing is started, and the voice says why.
    void withoutSoundTheVoiceSaysSo() {
        devices::SpeechSynthesizer voice({QStringLiteral("scripted")}, [] { return false; });
        QSignalSpy failed(&voice, &speech::SpeechOutput::failed);
        voice.prepare(QStringLiteral("en"));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QCOMPARE(failed.at(0).at(0).value<Problem>(), Problem::NoSound);
    }

    // An engine that hangs in its opening (speech-dispatcher's client on a server that never
    // answers) does not keep the process from ending.
    void quitsWhileTheEngineHangs() {
        const std::optional<QByteArray> quit = testsupport::runThisExecutable({quitArgument});
        QVERIFY2(quit, "the voice held the process for 10 s");
        QVERIFY(quit->contains("quit in "));
        qInfo("%s", quit->trimmed().constData());
    }
};

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (application.arguments().value(1) == QLatin1String(quitArgument))
        return quitWhileTheEngineHangs();
    TestSpeechSynthesizer test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_speechsynthesizer.moc"
