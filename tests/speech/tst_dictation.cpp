// SPDX-License-Identifier: GPL-3.0-or-later
// Dictation's own decisions, with a recogniser that takes any loud piece of audio for one
// spoken word: when an utterance ends, what a cancel or a restart drops, and how a missing
// model or a failing source shows.
#include "DiagnosticsCapture.h"
#include "speech/Dictation.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

using speech::AudioSource;
using speech::Dictation;
using speech::DictationFailure;
using speech::DictationProblem;
using speech::SpeechRecognizer;

namespace {

// 100 ms of audio; a loud piece is a word, a quiet one is silence.
QByteArray piece(bool loud) {
    // Zero-filled, so a quiet piece is finished here: 1600 samples, 3200 bytes.
    QByteArray samples(1600 * int(sizeof(qint16)), '\0');
    // The samples alternate between -3000 and 3000, starting with -3000. None is zero, which
    // matters because LoudnessRecognizer judges a piece by its first sample.
    if (loud)
        for (int i = 0; i < 1600; ++i)
            reinterpret_cast<qint16*>(samples.data())[i] = (i % 2) ? 3000 : -3000;
    return samples;
}

// Plays a script of pieces, one per turn of the event loop: 'w' a word, '.' silence, then
// ends the recording when `endsAfter` is set.
class ScriptedSource : public AudioSource {
public:
    // With a `failure` the script is not played at all: the first turn reports the failure
    // instead.
    ScriptedSource(QString script, bool endsAfter, std::optional<DictationFailure> failure = {})
        : script_(std::move(script)), endsAfter_(endsAfter), failure_(std::move(failure)) {
        // An interval of 0 fires once per turn of the event loop, so start() returns before
        // anything is emitted.
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, &ScriptedSource::next);
    }
    // Does not rewind `position_`: starting the same object again goes on where the script stood.
    void start() override {
        ++starts;
        timer_.start();
    }
    void stop() override {
        ++stops;
        timer_.stop();
    }
    // The counters are static because Dictation makes its sources through a factory and the tests
    // hold no pointer to them. They add up over every source of a rig until the next Rig resets
    // them.
    inline static int starts = 0;
    inline static int stops = 0;
    inline static int given = 0;

private:
    void next() {
        if (failure_) {
            timer_.stop();
            emit failed(*failure_);
        } else if (position_ < script_.size()) {
            // Counted before the signal goes out, so the count already includes a piece whose
            // delivery makes Dictation stop the source.
            ++given;
            emit audio(piece(script_.at(position_++) == QLatin1Char('w')));
        } else {
            // Without `endsAfter_` the source falls silent here and reports neither an ending nor
            // a failure, like an open microphone that delivers nothing more.
            timer_.stop();
            if (endsAfter_)
                emit ended();
        }
    }

    QTimer timer_;
    const QString script_;
    const bool endsAfter_;
    const std::optional<DictationFailure> failure_;
    int position_ = 0;
};

class LoudnessRecognizer : public SpeechRecognizer {
public:
    explicit LoudnessRecognizer(std::optional<DictationFailure> loadProblem = std::nullopt)
        : loadProblem_(std::move(loadProblem)) {
        // Up here and down in the destructor, so `alive` is the number of recognisers that exist
        // now, and tells a test when a model has been let go.
        ++alive;
    }
    ~LoudnessRecognizer() override {
        --alive;
        // Once true it stays true until a Rig resets it, so one destruction on the main thread is
        // enough to show.
        destroyedOnMainThread = destroyedOnMainThread || QThread::currentThread() == qApp->thread();
    }
    std::optional<DictationFailure> load() override {
        ++loads;
        // Nothing when loading succeeded, otherwise the failure the test chose.
        return loadProblem_;
    }
    void beginUtterance() override { words_.clear(); }
    // Returns all words of the utterance so far, not just the new one, and whether this very piece
    // was speech. After "ww." the result is "word word" and false.
    Progress feed(std::span<const qint16> samples) override {
        fedOnMainThread = fedOnMainThread || QThread::currentThread() == qApp->thread();
        // The first sample stands for the whole piece, because piece() makes them all zero or all
        // loud. The test for emptiness comes first, as front() on an empty span is undefined.
        const bool loud = !samples.empty() && samples.front() != 0;
        if (loud)
            words_ << QStringLiteral("word");
        return {words_.join(QLatin1Char(' ')), loud};
    }
    // Leaves the words in place; beginUtterance() is what clears them, so it has to run before
    // each utterance.
    QString endUtterance() override { return words_.join(QLatin1Char(' ')); }
    // Atomic because feeding and loading happen on the recognition thread while the tests read
    // these from the main thread.
    inline static std::atomic<int> loads = 0;
    inline static std::atomic<bool> fedOnMainThread = false;
    inline static std::atomic<int> alive = 0;
    inline static std::atomic<bool> destroyedOnMainThread = false;

private:
    const std::optional<DictationFailure> loadProblem_;
    QStringList words_;
};

struct Rig {
    // Both factories capture by value, so each source and recogniser made later starts from the
    // same script and the same failures, also after a restart.
    explicit Rig(QString script, bool endsAfter = false,
                 std::optional<DictationFailure> sourceFailure = std::nullopt,
                 std::optional<DictationFailure> loadProblem = std::nullopt,
                 std::chrono::milliseconds keepModelFor = Dictation::kKeepModelFor)
        : dictation(
              [=] { return std::make_unique<ScriptedSource>(script, endsAfter, sourceFailure); },
              [=] { return std::make_unique<LoudnessRecognizer>(loadProblem); },
              QStringLiteral("en"), nullptr, keepModelFor) {
        // Clears what earlier tests left behind, before this rig's first start(). `alive` is left
        // out: it counts living objects, and setting it to 0 while one exists would make its
        // destructor take it to -1.
        ScriptedSource::starts = ScriptedSource::stops = ScriptedSource::given = 0;
        LoudnessRecognizer::loads = 0;
        LoudnessRecognizer::fedOnMainThread = false;
        LoudnessRecognizer::destroyedOnMainThread = false;
    }
    Dictation dictation;
};

} // namespace

class TestDictation : public QObject {
    Q_OBJECT

private slots:
    void utteranceEnds_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("endsAfter");
        QTest::addColumn<QString>("words");

        // One quiet piece after speech ends the utterance, so the three words behind it must not
        // be added.
        QTest::newRow("silence after speech") << "..ww.www" << false << "word word";
        QTest::newRow("recording ends while speaking") << ".www" << true << "word word word";
        // Silence to the end is a finished utterance without words, not a failure.
        QTest::newRow("recording of silence") << "...." << true << "";
        // 100 pieces of 100 ms are 10 seconds of audio, more than the eight after which Dictation
        // gives up waiting for speech. The count is in audio, so the test itself runs faster than
        // that.
        QTest::newRow("eight seconds without speech")
            << QString(100, QLatin1Char('.')) << false << "";
    }
    void utteranceEnds() {
        QFETCH(QString, script);
        QFETCH(bool, endsAfter);
        Rig rig(script, endsAfter);
        QSignalSpy states(&rig.dictation, &Dictation::stateChanged);
        rig.dictation.start();
        // The state changes within start() itself, before the event loop turns.
        QCOMPARE(rig.dictation.state(), Dictation::State::Listening);
        QTRY_COMPARE(rig.dictation.state(), Dictation::State::Finished);
        QTEST(rig.dictation.words(), "words");
        QVERIFY(!rig.dictation.hearingSpeech());
        // The source stopped when the utterance ended, and what it had already given after
        // the end changed nothing.
        QVERIFY(ScriptedSource::stops >= 1);
        const int given = ScriptedSource::given;
        // The source's timer has no interval, so a source still running would give further pieces
        // within these 20 ms.
        QTest::qWait(20);
        QCOMPARE(ScriptedSource::given, given);
        QTEST(rig.dictation.words(), "words");
        QCOMPARE(rig.dictation.state(), Dictation::State::Finished);
    }

    void partialWordsArriveWhileSpeaking() {
        // No silence and no ending follow the words, so the utterance stays open until finish() is
        // called.
        Rig rig(QStringLiteral("www"));
        QStringList seen;
        bool wordsOffMainThread = false;
        connect(&rig.dictation, &Dictation::wordsChanged, this, [&] {
            seen << rig.dictation.words();
            wordsOffMainThread = wordsOffMainThread || QThread::currentThread() != thread();
        });
        rig.dictation.start();
        // One change per loud piece, each with the whole text so far.
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(seen, QStringList({"word", "word word", "word word word"}));
        // Recognition runs on its own thread; the words arrive on the main thread.
        QVERIFY(!LoudnessRecognizer::fedOnMainThread);
        QVERIFY(!wordsOffMainThread);
        QVERIFY(rig.dictation.hearingSpeech());
        QCOMPARE(rig.dictation.state(), Dictation::State::Listening);

        rig.dictation.finish();
        // The last words still have to come from the recognition thread, so finish() passes
        // through Finishing and Finished follows in a later turn.
        QCOMPARE(rig.dictation.state(), Dictation::State::Finishing);
        QTRY_COMPARE(rig.dictation.state(), Dictation::State::Finished);
        QCOMPARE(rig.dictation.words(), QStringLiteral("word word word"));
    }

    void cancelDropsWhatIsOnItsWay() {
        // Ten words, so that more are still to come when the first one shows and cancel() is
        // called.
        Rig rig(QStringLiteral("wwwwwwwwww"));
        rig.dictation.start();
        QTRY_VERIFY(!rig.dictation.words().isEmpty());
        rig.dictation.cancel();
        // cancel() takes effect at once: state and words are reset before it returns.
        QCOMPARE(rig.dictation.state(), Dictation::State::Idle);
        QCOMPARE(rig.dictation.words(), QString());
        // Created after cancel(), so the clearing of the words is not counted, just results that
        // arrive late.
        QSignalSpy changes(&rig.dictation, &Dictation::wordsChanged);
        QTest::qWait(50);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(rig.dictation.state(), Dictation::State::Idle);
    }

    void aNewUtteranceKeepsTheModel() {
        Rig rig(QStringLiteral("w."));
        rig.dictation.start();
        QTRY_COMPARE(rig.dictation.state(), Dictation::State::Finished);
        rig.dictation.start();
        // The old words are gone as soon as start() returns, not when the first new ones arrive.
        QCOMPARE(rig.dictation.words(), QString());
        QTRY_COMPARE(rig.dictation.state(), Dictation::State::Finished);
        QCOMPARE(rig.dictation.words(), QStringLiteral("word"));
        // Two utterances ran, but the model was loaded once; the source, in contrast, was started
        // for each.
        QCOMPARE(LoudnessRecognizer::loads.load(), 1);
        QCOMPARE(ScriptedSource::starts, 2);
    }

    // The model is most of dictation's memory: once no utterance follows for a while it is
    // let go, on the recognition thread, and the next utterance loads it again.
    void anIdleModelIsLetGo() {
        using namespace std::chrono_literals;
        // Half a second in place of the default, short enough to wait for and long enough for the
        // check that the model is still alive after the utterance.
        Rig rig(QStringLiteral("w."), false, {}, std::nullopt, 500ms);
        rig.dictation.start();
        QTRY_COMPARE(rig.dictation.state(), Dictation::State::Finished);
        QCOMPARE(LoudnessRecognizer::alive.load(), 1);
        QTRY_COMPARE(LoudnessRecognizer::alive.load(), 0);
        QVERIFY(!LoudnessRecognizer::destroyedOnMainThread);

        rig.dictation.start();
        QTRY_COMPARE(rig.dictation.state(), Dictation::State::Finished);
        QCOMPARE(rig.dictation.words(), QStringLiteral("word"));
        // The second load shows that the next utterance got a fresh model and did not need a new
        // Dictation.
        QCOMPARE(LoudnessRecognizer::loads.load(), 2);
    }

    // A failure reaches the screens as a code, and the log as one line naming what failed.
    void failuresAreReported_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<std::optional<DictationFailure>>("sourceFailure");
        QTest::addColumn<std::optional<DictationFailure>>("loadFailure");
        QTest::addColumn<DictationProblem>("problem");
        QTest::addColumn<QString>("line");

        // The script holds words, but the source fails on its first turn, so none of them are
        // heard.
        QTest::newRow("no microphone")
            << "wwww"
            << std::optional(
                   DictationFailure{DictationProblem::NoMicrophone, "No microphone found"})
            << std::optional<DictationFailure>() << DictationProblem::NoMicrophone
            << "Dictation failed: No microphone found";
        // The source works and delivers loud pieces here; the failure comes from loading alone,
        // and the words must stay empty all the same.
        QTest::newRow("no model")
            << "wwww" << std::optional<DictationFailure>()
            << std::optional(
                   DictationFailure{DictationProblem::ModelMissing,
                                    "The English speech model is not installed in /nowhere"})
            << DictationProblem::ModelMissing
            << "Dictation failed: The English speech model is not installed in /nowhere";
        // The source reports no failure and no ending, so Dictation has to notice by itself that
        // nothing arrives.
        QTest::newRow("a microphone that gives nothing")
            << "" << std::optional<DictationFailure>() << std::optional<DictationFailure>()
            << DictationProblem::NoSound << "Dictation failed: The microphone gives no sound";
    }
    void failuresAreReported() {
        QFETCH(QString, script);
        QFETCH(std::optional<DictationFailure>, sourceFailure);
        QFETCH(std::optional<DictationFailure>, loadFailure);
        QFETCH(DictationProblem, problem);
        QFETCH(QString, line);
        // Made before the rig, so that it is already listening when the failure is logged.
        testsupport::DiagnosticsCapture diagnostics;
        Rig rig(script, false, sourceFailure, loadFailure);
        rig.dictation.start();
        // Allows 10 seconds instead of the macro's usual five, as the row without sound fails only
        // after a wait.
        QTRY_COMPARE_WITH_TIMEOUT(rig.dictation.state(), Dictation::State::Failed, 10000);
        QVERIFY(rig.dictation.problem() == problem);
        // Compares the whole list, so a failure logged twice is caught as well.
        QCOMPARE(diagnostics.lines(), QStringList{line});
        QCOMPARE(rig.dictation.words(), QString());
        QVERIFY(ScriptedSource::stops >= 1);

        // A failure is not for ever: the next start tries again.
        rig.dictation.start();
        QCOMPARE(rig.dictation.state(), Dictation::State::Listening);
        // The old problem is cleared by start(), not left until the new attempt has an outcome.
        QVERIFY(rig.dictation.problem() == DictationProblem::None);
        // The factories hand out the same failure again, so the second attempt must run its course
        // and fail like the first.
        QTRY_COMPARE_WITH_TIMEOUT(rig.dictation.state(), Dictation::State::Failed, 10000);
    }
};

QTEST_GUILESS_MAIN(TestDictation)
#include "tst_dictation.moc"
