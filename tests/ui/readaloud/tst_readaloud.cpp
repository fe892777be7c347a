// SPDX-License-Identifier: GPL-3.0-or-later
// Read-aloud on the chat screen with a voice that records what it is asked to say and when:
// which pieces of a streaming answer are said and in what words, what stops the reading,
// isSpeaking, talk mode, a voice that cannot speak, and the choices kept for it.
#include "ScreenFixture.h"
#include "SilentDictation.h"
#include "chat/ChatViewModel.h"
#include "platform/Preferences.h"
#include "speech/Dictation.h"
#include "speech/SpeechOutput.h"
#include "ui/chat/ParlovaScreen.h"
#include "ui/common/ReadAloudSettings.h"
#include "ui/entry/TextEntryPresenter.h"
#include "ui/readaloud/SpokenText.h"
#include "ui/settings/SettingsScreen.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using testsupport::ManagerFixture;
using Piece = ui::SpokenText::Piece;
using Problem = speech::SpeechOutput::Problem;

namespace {

// A voice that says nothing aloud: it records each text with the virtual time it was given,
// and the test says when the engine begins and ends it.
class RecordingVoice : public speech::SpeechOutput {
public:
    struct Said {
        QString text;
        double at;
    };

    explicit RecordingVoice(testsupport::VirtualClock& clock) : clock_(clock) {}

    void prepare(const QString& language) override {
        languages << language;
        if (slowStart)
            return;
        if (problem)
            emit failed(*problem);
        else
            emit ready();
    }
    void setRate(double value) override { rate = value; }
    void say(const QString& text) override { said.append({text, clock_.now()}); }
    void stop() override { ++stops; }

    QStringList texts() const {
        QStringList all;
        for (const Said& each : said)
            all << each.text;
        return all;
    }
    // The engine says the last text from start to end.
    void speakLast() {
        emit started();
        emit finished();
    }

    // prepare() is answered only by started up.
    bool slowStart = false;
    void startUp() { emit ready(); }

    std::optional<Problem> problem;
    QStringList languages;
    QList<Said> said;
    double rate = -2;
    int stops = 0;

private:
    testsupport::VirtualClock& clock_;
};

QByteArray textsIn(const QString& language) {
    QJsonObject document{{"status", "success"}, {"lang", language}};
    document.insert("list", QJsonObject{{"privacy_policy_content", "Privacy"}});
    return QJsonDocument(document).toJson();
}

// The chat screen with read-aloud on (or off), its voice and a sheet with a dictation that
// hears silence.
struct Reader {
    explicit Reader(bool readAloud = true)
        : managers(testsupport::settingsDocument(10), textsIn(QStringLiteral("en"))),
          voice(managers.clock()), dictation(testsupport::silentDictation()) {
        platform::Preferences::shared().setValue(ui::ReadAloudSettings::readAnswersAloudKey,
                                                 readAloud ? "true" : "false");
        screen = std::make_unique<ui::ParlovaScreen>();
        screen->setSettingsManager(&managers.settings());
        screen->setLocalizationManager(&managers.localization());
        screen->setLimitManager(&managers.limits());
        sheet.setDictation(dictation.get());
        screen->setPresenter(&sheet);
        screen->setVoice(&voice);
        managers.clock().drain();
    }

    // The user sends `prompt` through the sheet; the server holds the request open, and the
    // test streams the answer itself.
    void ask(const QString& prompt) {
        testsupport::ScriptedReply held;
        held.silent = true;
        managers.server().enqueue(held);
        screen->send();
        sheet.complete(prompt);
        managers.clock().drain();
    }
    // The user sends `prompt`, and the server streams `answer` whole and ends the request.
    bool askAndHear(const QString& prompt, const QString& answer) {
        testsupport::ScriptedReply reply;
        reply.body =
            "data: " +
            QJsonDocument(QJsonObject{{"content", answer}}).toJson(QJsonDocument::Compact) +
            "\n\ndata: {\"message_id\": 90}\n\n";
        managers.server().enqueue(reply);
        screen->send();
        sheet.complete(prompt);
        return managers.clock().runUntil(
            [this] { return session().lastEnding() == chat::ChatViewModel::Ending::Answered; });
    }
    void stream(const QString& text) {
        session().answerLine(
            QStringLiteral("data: ") +
            QString::fromUtf8(
                QJsonDocument(QJsonObject{{"content", text}}).toJson(QJsonDocument::Compact)));
        managers.clock().drain();
    }
    void endStream() {
        session().stream().completeRequest(std::nullopt);
        managers.clock().drain();
    }
    chat::ChatViewModel& session() { return screen->viewModel(); }
    ui::ReadAloud& reader() { return *screen->readAloud(); }

    ManagerFixture managers;
    RecordingVoice voice;
    std::unique_ptr<speech::Dictation> dictation;
    ui::TextEntryPresenter sheet;
    std::unique_ptr<ui::ParlovaScreen> screen;
};

QList<Piece> words(const QStringList& texts) {
    QList<Piece> pieces;
    for (const QString& text : texts)
        pieces.append(text.isNull() ? Piece{Piece::Kind::Code, {}}
                                    : Piece{Piece::Kind::Words, text});
    return pieces;
}

QStringList describe(const QList<Piece>& pieces) {
    QStringList described;
    for (const Piece& piece : pieces)
        described << (piece.kind == Piece::Kind::Code ? QStringLiteral("<code>") : piece.words);
    return described;
}

} // namespace

Q_DECLARE_METATYPE(QList<Piece>)
Q_DECLARE_METATYPE(ui::TextEntryPresenter::Input)

class TestReadAloud : public QObject {
    Q_OBJECT

private slots:
    // What is said of a whole answer, piece by piece: a null text stands for a code block.
    void piecesOfAnAnswer_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QList<Piece>>("pieces");

        QTest::newRow("sentences") << "Hello there. How are you? Fine!"
                                   << words({"Hello there.", "How are you?", "Fine!"});
        QTest::newRow("a decimal point ends no sentence")
            << "Pi is 3.14 or so. Yes." << words({"Pi is 3.14 or so.", "Yes."});
        QTest::newRow("a line ends a piece")
            << "A title\nA line without a mark" << words({"A title", "A line without a mark"});
        QTest::newRow("emphasis is read as its words")
            << "This is **very** important. And *this* too."
            << words({"This is very important.", "And this too."});
        QTest::newRow("a sentence ending inside emphasis")
            << "**Done. Next** step." << words({"Done.", "Next step."});
        QTest::newRow("headings and inline code")
            << "## Steps\nRun `make` now." << words({"Steps", "Run make now."});
        QTest::newRow("numbered list marks end no sentence")
            << "1. First item.\n2. Second item" << words({"1. First item.", "2. Second item"});
        QTest::newRow("bullets are not read")
            << "- apples\n* pears\n+ plums" << words({"apples", "pears", "plums"});
        QTest::newRow("a web address is its host")
            << "See https://www.example.org/docs/page?x=1 for more."
            << words({"See example.org for more."});
        QTest::newRow("a star between numbers is a product")
            << "What is 12 * 7? And 3*4." << words({"What is 12 × 7?", "And 3 × 4."});
        QTest::newRow("a link is its words") << "Read [the guide](https://example.org/guide) today."
                                             << words({"Read the guide today."});
        QTest::newRow("a code block is announced, not spelled")
            << "Try this:\n```python\nprint(\"x\") # *not* read\n```\nThen run it."
            << words({"Try this:", QString(), "Then run it."});
        QTest::newRow("an unclosed code block at the end")
            << "Code:\n```\nint x = 1;" << words({"Code:", QString()});
        QTest::newRow("a table's rules are not read")
            << "| a | b |\n|---|---|\n| 1 | 2 |" << words({"a b", "1 2"});
        QTest::newRow("blank lines say nothing") << "One.\n\n\nTwo." << words({"One.", "Two."});
    }
    void piecesOfAnAnswer() {
        QFETCH(QString, markdown);
        QFETCH(QList<Piece>, pieces);
        ui::SpokenText reader;
        const QList<Piece> taken = reader.take(markdown, true);
        QCOMPARE(describe(taken), describe(pieces));
        QCOMPARE(reader.taken(), markdown.size());
    }

    // However the answer is cut while it streams, the same pieces are said, and none before
    // it is complete.
    void streamingCutsNoPieceEarly_data() { piecesOfAnAnswer_data(); }
    void streamingCutsNoPieceEarly() {
        QFETCH(QString, markdown);
        QFETCH(QList<Piece>, pieces);
        for (qsizetype step : {1, 2, 5}) {
            ui::SpokenText reader;
            QList<Piece> taken;
            for (qsizetype end = step; end < markdown.size(); end += step)
                taken += reader.take(QStringView(markdown).first(end), false);
            taken += reader.take(markdown, true);
            QCOMPARE(describe(taken), describe(pieces));
        }
    }

    // The first sentence is said as soon as it is complete, the next once the voice is done
    // with it and it is complete too; isSpeaking is true from the first to the end. The voice
    // hears a stop once, when the reading is over, not between its pieces.
    void readingFollowsTheStream() {
        Reader r;
        QSignalSpy speaking(&r.session(), &chat::ChatViewModel::isSpeakingChanged);
        r.ask(QStringLiteral("Tell me"));
        QCOMPARE(r.voice.said.size(), 0);

        r.stream(QStringLiteral("The first"));
        QCOMPARE(r.voice.said.size(), 0);
        QVERIFY(r.session().isSpeaking()); // the reading of the answer has begun
        r.managers.clock().advance(1);
        r.stream(QStringLiteral(" sentence. The sec"));
        QCOMPARE(r.voice.texts(), QStringList{"The first sentence."});
        QCOMPARE(r.voice.said.at(0).at, 1.0);
        QVERIFY(r.session().requestRunning());

        r.stream(QStringLiteral("ond one. And a third"));
        QCOMPARE(r.voice.said.size(), 1); // the voice is still on the first
        r.voice.speakLast();
        QCOMPARE(r.voice.texts(), (QStringList{"The first sentence.", "The second one."}));
        r.voice.speakLast();
        QCOMPARE(r.voice.said.size(), 2); // the third is not complete yet
        QVERIFY(r.session().isSpeaking());

        r.endStream();
        QCOMPARE(r.voice.texts().last(), "And a third");
        QVERIFY(r.session().isSpeaking());
        QCOMPARE(r.voice.stops, 0);
        r.voice.speakLast();
        QVERIFY(!r.session().isSpeaking());
        QCOMPARE(r.voice.stops, 1);
        QCOMPARE(speaking.size(), 2);
        QCOMPARE(r.voice.languages, QStringList{"en"});
    }

    void nothingIsReadWithReadAloudOff() {
        Reader r(false);
        r.ask(QStringLiteral("Tell me"));
        r.stream(QStringLiteral("An answer. Another."));
        r.endStream();
        QCOMPARE(r.voice.said.size(), 0);
        QVERIFY(!r.session().isSpeaking());
        QVERIFY(!r.sheet.presented());
    }

    // Whatever stops the reading, the voice stops at once and nothing more of the answer
    // is said, however much more of it arrives.
    void stopsTheReading_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("Stop") << "stop";
        QTest::newRow("Clear") << "clear";
        QTest::newRow("a new prompt") << "prompt";
        QTest::newRow("dictation starts") << "dictation";
        QTest::newRow("the speaker control") << "speaker";
    }
    void stopsTheReading() {
        QFETCH(QString, what);
        Reader r;
        r.ask(QStringLiteral("Tell me"));
        r.stream(QStringLiteral("One. Two. "));
        QCOMPARE(r.voice.said.size(), 1);
        const int answerRow = r.reader().readingRow();
        QVERIFY(answerRow >= 0);

        if (what == u"stop")
            r.screen->stop();
        else if (what == u"clear")
            r.screen->clear();
        else if (what == u"prompt")
            r.ask(QStringLiteral("Something else"));
        else if (what == u"dictation")
            r.screen->speak();
        else
            r.reader().toggle(answerRow);
        r.managers.clock().drain();

        QCOMPARE(r.voice.stops, 1);
        QVERIFY(!r.session().isSpeaking());
        QCOMPARE(r.reader().readingRow(), -1);
        r.voice.speakLast();
        r.stream(QStringLiteral("Three. "));
        QCOMPARE(r.voice.texts(), QStringList{"One."});
    }

    // A finished answer's speaker control reads it whole; a second tap stops it.
    void speakerReadsAFinishedAnswer() {
        Reader r(false);
        r.ask(QStringLiteral("Tell me"));
        r.stream(QStringLiteral("**Bold** start. Then `code`."));
        r.endStream();
        const int row = r.screen->messages()->rowCount() - 1;
        QCOMPARE(r.reader().streamingRow(), -1);

        r.reader().toggle(row);
        QCOMPARE(r.reader().readingRow(), row);
        QVERIFY(r.session().isSpeaking());
        r.voice.speakLast();
        QCOMPARE(r.voice.texts(), (QStringList{"Bold start.", "Then code."}));
        r.reader().toggle(row);
        QVERIFY(!r.session().isSpeaking());
        QCOMPARE(r.voice.stops, 1);
        QVERIFY(!r.sheet.presented()); // a reading the user asked for is no talk turn
    }

    // Talk mode: when the reading of an answer ends, the sheet listens for the reply, and
    // silence with no words closes it again.
    void talkModeListensAfterTheReading() {
        Reader r;
        r.ask(QStringLiteral("Tell me"));
        r.stream(QStringLiteral("Short answer."));
        r.endStream();
        QVERIFY(!r.sheet.presented());
        r.voice.speakLast();
        QVERIFY(r.sheet.presented());
        QVERIFY(r.sheet.listening());
        QTRY_VERIFY(!r.sheet.presented());
        QCOMPARE(r.sheet.notice(), QString());
        QCOMPARE(r.session().chat()->messages.size(), 2); // nothing was sent
    }

    // Silence without words closes the sheet only when it opened for talk mode's reply; a
    // tap on the input row keeps it open with the keyboard.
    void silenceClosesOnlyTheReplySheet_data() {
        QTest::addColumn<ui::TextEntryPresenter::Input>("input");
        QTest::addColumn<bool>("open");
        QTest::newRow("a tap on the input row") << ui::TextEntryPresenter::Input::Voice << true;
        QTest::newRow("talk mode's reply") << ui::TextEntryPresenter::Input::Reply << false;
    }
    void silenceClosesOnlyTheReplySheet() {
        QFETCH(ui::TextEntryPresenter::Input, input);
        QFETCH(bool, open);
        Reader r;
        const QObject owner;
        std::optional<std::optional<QString>> result;
        r.sheet.present(
            &owner, [&](const std::optional<QString>& given) { result = given; }, input);
        QVERIFY(r.sheet.listening());
        QTRY_VERIFY(!r.sheet.listening());
        QCOMPARE(r.sheet.presented(), open);
        QCOMPARE(r.sheet.notice(), open ? QStringLiteral("No words were heard") : QString());
        QCOMPARE(result.has_value(), !open);
    }

    void aTapEndsTalkModeForThisAnswer() {
        Reader r;
        QVERIFY(r.askAndHear(QStringLiteral("Tell me"), QStringLiteral("Short answer.")));
        r.reader().endTalkMode();
        r.voice.speakLast();
        QVERIFY(!r.sheet.presented());
        QVERIFY(!r.session().isSpeaking());

        // The next answer is a turn of its own.
        QVERIFY(r.askAndHear(QStringLiteral("More"), QStringLiteral("Another.")));
        r.voice.speakLast();
        QCOMPARE(r.voice.texts(), (QStringList{"Short answer.", "Another."}));
        QVERIFY(r.sheet.presented());
    }

    // A voice that cannot speak: one line on the screen, one diagnostic line, and nothing
    // waits: the reading ends, and the next answer says it once more on the screen only.
    void aVoiceThatCannotSpeak_data() {
        QTest::addColumn<bool>("voice");
        QTest::addColumn<std::optional<Problem>>("problem");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("diagnostic");

        QTest::newRow("no engine")
            << false << std::optional<Problem>() << "Read-aloud is not available: no speech engine"
            << "Read-aloud is not available: no speech engine";
        QTest::newRow("no voice for the language")
            << true << std::optional<Problem>(Problem::NoVoice)
            << "Read-aloud is not available: no voice for this language"
            << "Read-aloud is not available: no voice for \"en\"";
        QTest::newRow("an engine that does not start")
            << true << std::optional<Problem>(Problem::NoEngine)
            << "Read-aloud is not available: no speech engine"
            << "Read-aloud is not available: no speech engine";
        QTest::newRow("no sound output") << true << std::optional<Problem>(Problem::NoSound)
                                         << "Read-aloud is not available: no sound output"
                                         << "Read-aloud is not available: no sound output";
    }
    void aVoiceThatCannotSpeak() {
        QFETCH(bool, voice);
        QFETCH(std::optional<Problem>, problem);
        QFETCH(QString, notice);
        QFETCH(QString, diagnostic);
        Reader r;
        r.managers.diagnostics().clear();
        r.voice.problem = problem;
        // Handed in again, the voice is prepared again, ahead of the first answer.
        r.screen->setVoice(nullptr);
        if (voice)
            r.screen->setVoice(&r.voice);
        for (const QString& prompt : {QStringLiteral("one"), QStringLiteral("two")}) {
            r.ask(prompt);
            r.stream(QStringLiteral("An answer."));
            r.endStream();
            QCOMPARE(r.reader().notice(), notice);
            QVERIFY(!r.session().isSpeaking());
            QVERIFY(!r.sheet.presented());
        }
        QCOMPARE(r.voice.said.size(), 0);
        QCOMPARE(r.managers.diagnostics().lines().filter(QStringLiteral("Read-aloud")),
                 QStringList{diagnostic});
    }

    // An engine that takes the text and never begins it, or begins and never ends it (as
    // speech-dispatcher does without a sound server): after a bounded wait it counts as not
    // responding, and the reading ends.
    void anEngineThatDoesNotSpeakIsNotWaitedFor_data() {
        QTest::addColumn<bool>("begins");
        QTest::addColumn<double>("wait");
        QTest::newRow("never begins") << false << ui::ReadAloud::kLongestSilentStart;
        QTest::newRow("begins and never ends")
            << true << ui::ReadAloud::longestSaying(QStringLiteral("One."));
    }
    void anEngineThatDoesNotSpeakIsNotWaitedFor() {
        QFETCH(bool, begins);
        QFETCH(double, wait);
        Reader r;
        r.managers.diagnostics().clear();
        r.ask(QStringLiteral("Tell me"));
        r.stream(QStringLiteral("One. Two. "));
        r.endStream();
        if (begins)
            emit r.voice.started();
        QVERIFY(r.session().isSpeaking());
        r.managers.clock().advance(wait - 0.5);
        QVERIFY(r.session().isSpeaking());
        r.managers.clock().advance(1);
        QVERIFY(!r.session().isSpeaking());
        QCOMPARE(r.voice.stops, 1);
        QCOMPARE(r.voice.texts(), QStringList{"One."});
        QCOMPARE(r.reader().notice(),
                 "Read-aloud is not available: the speech engine does not respond");
        QCOMPARE(r.managers.diagnostics().lines().filter(QStringLiteral("Read-aloud")),
                 QStringList{"Read-aloud is not available: the speech engine does not respond"});
        QVERIFY(!r.sheet.presented());
    }

    // A voice whose engine takes its time to start: the reading waits for it, within a bound.
    void readingWaitsForTheEngineToStart_data() {
        QTest::addColumn<bool>("starts");
        QTest::newRow("the engine starts") << true;
        QTest::newRow("the engine never starts") << false;
    }
    void readingWaitsForTheEngineToStart() {
        QFETCH(bool, starts);
        Reader r(false);
        r.managers.diagnostics().clear();
        r.voice.slowStart = true;
        r.ask(QStringLiteral("Tell me"));
        r.stream(QStringLiteral("One. Two."));
        r.endStream();
        r.reader().toggle(r.screen->messages()->rowCount() - 1);
        QVERIFY(r.session().isSpeaking());
        r.managers.clock().advance(ui::ReadAloud::kLongestStart - 1);
        QCOMPARE(r.voice.said.size(), 0);
        if (starts) {
            r.voice.startUp();
            QCOMPARE(r.voice.texts(), QStringList{"One."});
            r.managers.clock().advance(2);
            QVERIFY(r.session().isSpeaking());
            QCOMPARE(r.reader().notice(), QString());
            return;
        }
        r.managers.clock().advance(2);
        QVERIFY(!r.session().isSpeaking());
        QCOMPARE(r.reader().notice(),
                 "Read-aloud is not available: the speech engine does not respond");
        QCOMPARE(r.managers.diagnostics().lines().filter(QStringLiteral("Read-aloud")),
                 QStringList{"Read-aloud is not available: the speech engine does not respond"});
    }

    // The voice speaks the interface language, code blocks are announced in it.
    void theVoiceFollowsTheInterfaceLanguage() {
        Reader r;
        QJsonObject german{{"privacy_policy_content", "Datenschutz"},
                           {"watch_read_aloud_code", "Codeblock."}};
        r.managers.setLocalizationBody(
            QJsonDocument(QJsonObject{{"status", "success"}, {"lang", "de"}, {"list", german}})
                .toJson());
        r.managers.localization().loadLocalization(QStringLiteral("de"));
        r.managers.clock().drain();
        r.ask(QStringLiteral("Code bitte"));
        r.stream(QStringLiteral("Hier:\n```\nx\n```\n"));
        r.endStream();
        r.voice.speakLast();
        // Prepared for the first language, and again when it changed.
        QCOMPARE(r.voice.languages, (QStringList{"en", "de"}));
        QCOMPARE(r.voice.texts(), (QStringList{"Hier:", "Codeblock."}));
    }

    // The Settings screen turns read-aloud on and sets its speed; both are kept, and the
    // voice reads at that speed.
    void settingsAreKept() {
        Reader r(false);
        ui::SettingsScreen& settings = *r.screen->settings();
        QCOMPARE(settings.rowCount(), 2);
        const auto value = [&settings](int row, int role) {
            return settings.data(settings.index(row), role);
        };
        QCOMPARE(value(0, ui::SettingsScreen::KindRole), "switch");
        QCOMPARE(value(0, ui::SettingsScreen::TitleRole), "Read answers aloud");
        QCOMPARE(value(0, ui::SettingsScreen::OnRole), false);
        QCOMPARE(value(1, ui::SettingsScreen::KindRole), "choice");
        QCOMPARE(value(1, ui::SettingsScreen::OptionsRole),
                 (QStringList{"Slower", "Normal", "Faster"}));
        QCOMPARE(value(1, ui::SettingsScreen::ChosenRole), 1);

        QSignalSpy changed(&settings, &QAbstractItemModel::dataChanged);
        settings.toggle(0);
        settings.choose(1, 2);
        settings.choose(1, 7); // no such option
        QCOMPARE(changed.size(), 2);
        QCOMPARE(value(0, ui::SettingsScreen::OnRole), true);
        QCOMPARE(value(1, ui::SettingsScreen::ChosenRole), 2);

        const ui::ReadAloudSettings stored;
        QVERIFY(stored.readAnswersAloud());
        QCOMPARE(stored.speed(), ui::ReadAloudSettings::Speed::Faster);

        r.ask(QStringLiteral("Fast"));
        r.stream(QStringLiteral("Quick. "));
        QCOMPARE(r.voice.said.size(), 1);
        QVERIFY(r.voice.rate > 0);
    }
};

QTEST_GUILESS_MAIN(TestReadAloud)
#include "tst_readaloud.moc"
