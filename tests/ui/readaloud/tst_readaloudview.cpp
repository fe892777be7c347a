// SPDX-License-Identifier: GPL-3.0-or-later
// Read-aloud as drawn: the speaker control under finished answers and what a tap on it does,
// the line that says reading is not available, the Settings control and screen on square and
// round screens, and a tap anywhere during a reading ending talk mode.
#include "QuickTestWindow.h"
#include "ScreenFixture.h"
#include "SilentDictation.h"
#include "chat/ChatViewModel.h"
#include "speech/RecordingTranscriber.h"
#include "speech/SpeechOutput.h"
#include "ui/chat/ParlovaScreen.h"
#include "ui/chat/ViewModules.h"
#include "ui/common/ReadAloudSettings.h"
#include "ui/common/ScreenScale.h"
#include "ui/entry/TextEntryPresenter.h"
#include "ui/settings/SettingsScreen.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineF>
#include <QTest>
#include <functional>

using testsupport::ManagerFixture;
using testsupport::QuickTestWindow;

namespace {

// A voice that takes each text and begins it; the test ends it.
class QuietVoice : public speech::SpeechOutput {
public:
    // The answer comes from inside the call: failed() when a problem is set, ready() otherwise.
    // The caller therefore has its signal before prepare() returns, and a test needs no waiting
    // between a tap and its outcome.
    void prepare(const QString&) override {
        if (problem)
            emit failed(*problem);
        else
            emit ready();
    }
    void setRate(double) override {}
    // Keeps the text for the test to compare and reports started() at once. Nothing here reports
    // the end, so a reading stays under way until the test calls end() or the view stops it.
    void say(const QString& text) override {
        said << text;
        emit started();
    }
    // Counts the call and emits nothing. After a stop, isSpeaking() has to turn false without a
    // finished() from the voice.
    void stop() override { ++stops; }
    // Ends one text. An answer read as two sentences needs two calls, as in
    // aTapWhileReadingEndsTalkMode.
    void end() { emit finished(); }

    // Empty means that prepare() succeeds. A test sets it before the tap that starts the reading.
    std::optional<Problem> problem;
    QStringList said;
    int stops = 0;
};

// One whole Parlova view on a scripted server, a clock the test moves and a voice the test ends.
// The cases build their own View, so a conversation does not pass from one to the next. Taps,
// questions and measurements go through its helpers, which leave the view settled before the test
// looks at it.
struct View {
    explicit View(QSize size = {198, 242},
                  QuickTestWindow::Shape shape = QuickTestWindow::Shape::Square,
                  bool readAloud = false)
        : dictation(testsupport::silentDictation()), window(size, shape) {
        sheet.setDictation(dictation.get());
        // Written for false as well as for true, so the setting is the parameter's whatever the
        // store held before, and written ahead of the load so that the view finds it from the
        // start.
        platform::Preferences::shared().setValue(ui::ReadAloudSettings::readAnswersAloudKey,
                                                 readAloud ? "true" : "false");
        // The QML gets its managers, sheet and voice as plain QObject pointers under these names.
        // They stay owned by this struct.
        root = window.load(
            "import QtQuick\nimport Parlova.Ui.Chat\n"
            "ParlovaView { anchors.fill: parent }",
            {{"settingsManager", QVariant::fromValue<QObject*>(&managers.settings())},
             {"localizationManager", QVariant::fromValue<QObject*>(&managers.localization())},
             {"limitManager", QVariant::fromValue<QObject*>(&managers.limits())},
             {"presenter", QVariant::fromValue<QObject*>(&sheet)},
             {"voice", QVariant::fromValue<QObject*>(&voice)}});
        // After a failed load root and screen stay null, which a test can check before it uses
        // them.
        if (root) {
            root->setSize(size);
            screen = root->property("screen").value<ui::ParlovaScreen*>();
        }
        // Runs the work already waiting on the clock and draws a first frame, so a test begins
        // with the view at rest.
        managers.clock().drain();
        settle();
    }

    // The user sends `prompt`; the server answers `answer` whole.
    bool askAndHear(const QString& prompt, const QString& answer) {
        testsupport::ScriptedReply reply;
        // The reply is an event stream: one event with the whole answer, one with the message id,
        // each closed by a blank line. The answer goes through QJsonDocument so that quotes or
        // line breaks in it are escaped and cannot break the event apart.
        reply.body =
            "data: " +
            QJsonDocument(QJsonObject{{"content", answer}}).toJson(QJsonDocument::Compact) +
            "\n\ndata: {\"message_id\": 90}\n\n";
        // The reply must be queued before the prompt is submitted, as submitting is what leads to
        // the request.
        managers.server().enqueue(reply);
        screen->send();
        sheet.submit(prompt);
        // Moves the test clock until the answer has ended well. The result is returned, not
        // verified here, so that the caller's QVERIFY ends the test itself.
        const bool answered = managers.clock().runUntil([this] {
            return screen->viewModel().lastEnding() == chat::ChatViewModel::Ending::Answered;
        });
        settle();
        return answered;
    }
    // Delivers pending events, then has the window draw a frame, so that positions read afterwards
    // are those of the current layout.
    void settle() {
        QCoreApplication::processEvents();
        window.grab();
    }
    QQuickItem* item(const QString& name) { return window.find(name); }
    // The item's rectangle in scene coordinates, which are also those a click uses. A missing item
    // gives an empty rectangle at the origin.
    QRectF rectOf(const QString& name) {
        QQuickItem* it = item(name);
        return it ? QRectF(it->mapToScene({0, 0}), it->size()) : QRectF();
    }
    // Clicks at the nearest whole pixel, then runs what the click put on the clock before drawing
    // again. The effects of a tap are thus in place when it returns.
    void tap(QPointF at) {
        QTest::mouseClick(&window.window(), Qt::LeftButton, {}, at.toPoint());
        managers.clock().drain();
        settle();
    }
    // A missing or hidden item marks the test as failed and nothing is clicked. QVERIFY2 returns
    // from this helper alone, so the calling test still runs its next line.
    void tap(const QString& name) {
        QQuickItem* target = item(name);
        QVERIFY2(target && target->isVisible(), qPrintable(name));
        tap(rectOf(name).center());
    }

    // The order matters: members are destroyed from the last to the first, so the window goes
    // before the sheet, the voice and the managers its QML points to, and the sheet goes before
    // its dictation.
    ManagerFixture managers;
    QuietVoice voice;
    std::unique_ptr<speech::Dictation> dictation;
    ui::TextEntryPresenter sheet;
    QuickTestWindow window;
    QQuickItem* root = nullptr;
    ui::ParlovaScreen* screen = nullptr;
};

} // namespace

class TestReadAloudView : public QObject {
    Q_OBJECT
private slots:
    // A finished answer shows its speaker control; a tap reads it, the control turns into
    // a stop, and a second tap stops.
    void speakerControlReadsAndStops() {
        View v;
        QVERIFY(v.root && v.screen);
        QVERIFY(v.askAndHear(QStringLiteral("Tell me"),
                             QStringLiteral("The lighthouse keeps its lamp turning all night. "
                                            "Ships see it from far away.")));
        QVERIFY(QTest::qWaitForWindowExposed(&v.window.window()));
        QQuickItem* speaker = v.item("speakerControl");
        QVERIFY(speaker && speaker->isVisible());
        QCOMPARE(speaker->property("name").toString(), "Read aloud");
        v.window.keepGrab(QStringLiteral("speaker-control"));

        v.tap(QStringLiteral("speakerControl"));
        // The answer has two sentences and the voice was given one, because the next waits for
        // finished(). The second tap therefore comes in the middle of a reading.
        QCOMPARE(v.voice.said, QStringList{"The lighthouse keeps its lamp turning all night."});
        QVERIFY(v.screen->viewModel().isSpeaking());
        QCOMPARE(speaker->property("name").toString(), "Stop");
        v.window.keepGrab(QStringLiteral("reading-aloud"));

        v.tap(QStringLiteral("speakerControl"));
        QVERIFY(!v.screen->viewModel().isSpeaking());
        // Exactly one stop: the tap that began the reading did not call stop() first.
        QCOMPARE(v.voice.stops, 1);
        QCOMPARE(speaker->property("name").toString(), "Read aloud");
    }

    void noSpeakerControlWhileTheAnswerStreams() {
        View v;
        testsupport::ScriptedReply held;
        const QByteArray first = "data: {\"content\": \"Still coming\"}\n\n";
        held.body = first + "data: {\"content\": \" later\"}\n\n";
        // The first piece is exactly the first event, 35 bytes. The second event, 29 bytes, fits
        // in the next piece, which is held back by the delay.
        held.pieceSize = int(first.size());
        held.pieceDelayMs = 60000; // the end never comes while the test looks
        v.managers.server().enqueue(held);
        v.screen->send();
        v.sheet.submit(QStringLiteral("Tell me"));
        // The clock halts as soon as the bubble exists, well before the held piece is due, so the
        // answer is still running in the checks below.
        QVERIFY(v.managers.clock().runUntil([&] { return v.item("assistantBubble"); }));
        v.settle();
        QVERIFY(v.screen->answerRunning());
        QQuickItem* speaker = v.item("speakerControl");
        // A control that was not created and one that is hidden both count as not shown.
        QVERIFY(!speaker || !speaker->isVisible());
    }

    // No voice for the language: one line in the conversation says so.
    void unavailableReadingIsSaidOnTheScreen() {
        View v;
        v.voice.problem = speech::SpeechOutput::Problem::NoVoice;
        QVERIFY(v.askAndHear(QStringLiteral("Tell me"), QStringLiteral("An answer.")));
        v.tap(QStringLiteral("speakerControl"));
        QQuickItem* notice = v.item("readAloudNotice");
        QVERIFY(notice && notice->isVisible());
        QCOMPARE(notice->property("text").toString(),
                 "Read-aloud is not available: no voice for this language");
        v.window.keepGrab(QStringLiteral("read-aloud-unavailable"));
    }

    // While the service offers transcription, the Settings screen has its switch, with what
    // leaves the watch said under it; a tap turns it on.
    void transcriptionSettingIsDrawn() {
        View v;
        QVERIFY(v.root);
        // Stands in for the chat service's transcription, with a token at hand. The Settings
        // screen learns of it through the sheet, and it is offered before the screen opens.
        speech::RecordingTranscriber transcriber([] { return std::optional<QString>("token"); });
        transcriber.setOffered(true);
        v.sheet.setTranscriber(&transcriber);
        v.tap(QStringLiteral("welcomeSettingsButton"));
        QTRY_VERIFY(v.item("settingDetail"));
        // Each row has the item; only a row that says more shows it.
        QQuickItem* detail = nullptr;
        // Walks the item tree and keeps the visible match, since a lookup by name could return the
        // hidden one of another row. It is a std::function because the lambda calls itself.
        const std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
            if (item->objectName() == QStringLiteral("settingDetail") && item->isVisible())
                detail = item;
            for (QQuickItem* child : item->childItems())
                find(child);
        };
        find(v.item("settingsScreen"));
        QVERIFY(detail);
        QVERIFY(detail->property("text").toString().contains("never leaves the watch"));
        QQuickItem* list = v.item("settingsRows");
        QVERIFY(list);
        // The transcription row is the last and can lie below the visible part. The list is
        // scrolled and settled before the row is measured, as scrolling moves it.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        v.settle();
        v.window.keepGrab(QStringLiteral("settings-transcription"));
        const QRectF row =
            QRectF(detail->parentItem()->mapToScene({0, 0}), detail->parentItem()->size());
        v.tap(QPointF(row.center().x(), row.top() + 10));
        QVERIFY(transcriber.allowed());
        // The choice is kept in the preferences, so it is taken back before the case ends.
        transcriber.setAllowed(false);
    }

    // With a service that transcribes on its own machine, the Settings screen says that the
    // recordings stay there, in place of the switch, inside the screen; a tap changes nothing.
    void onDeviceTranscriptionIsANote_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("round");
        QTest::newRow("square") << QSize(198, 242) << false;
        QTest::newRow("round") << QSize(240, 240) << true;
    }
    void onDeviceTranscriptionIsANote() {
        QFETCH(QSize, size);
        QFETCH(bool, round);
        View v(size, round ? QuickTestWindow::Shape::Round : QuickTestWindow::Shape::Square);
        QVERIFY(v.root);
        QVERIFY(QTest::qWaitForWindowExposed(&v.window.window()));
        speech::RecordingTranscriber transcriber([] { return std::optional<QString>("token"); });
        transcriber.setOffered(true);
        // The note needs both: a service that is offered, and one that works on this machine.
        transcriber.setOnDevice(true);
        v.sheet.setTranscriber(&transcriber);
        v.tap(QStringLiteral("welcomeSettingsButton"));
        QTRY_VERIFY(v.item("settingNote"));
        QQuickItem* list = v.item("settingsRows");
        QVERIFY(list);
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        v.settle();
        QStringList shown;
        // Gathers the visible texts inside the note. Comparing the whole list also proves that no
        // detail line or other label is drawn with it.
        const std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
            if (item->isVisible() && !item->property("text").toString().isEmpty())
                shown << item->property("text").toString();
            for (QQuickItem* child : item->childItems())
                find(child);
        };
        find(v.item("settingNote"));
        QCOMPARE(shown, QStringList{"Recordings stay on this computer"});
        const QRectF note = v.rectOf("settingNote");
        const QPointF centre(size.width() / 2.0, size.height() / 2.0);
        const qreal radius = std::min(size.width(), size.height()) / 2.0;
        // A circle is convex, so a rectangle whose four corners lie in it lies in it entirely. On
        // the 240 by 240 screen the centre is (120, 120) and the radius 120: a corner at (20, 60)
        // is 116.6 away and passes, one at (10, 60) is 125.3 away and fails. The half pixel allows
        // for rounding.
        for (const QPointF corner :
             {note.topLeft(), note.topRight(), note.bottomLeft(), note.bottomRight()})
            QVERIFY(round ? QLineF(centre, corner).length() <= radius + 0.5
                          : QRectF(QPointF(), QSizeF(size)).contains(corner));
        v.window.keepGrab(QStringLiteral("settings-on-device-%1").arg(round ? "round" : "square"));
        v.tap(note.center());
        QVERIFY(!transcriber.allowed());
        // Transcription on the machine itself is active although nothing was allowed: it needs no
        // consent.
        QVERIFY(transcriber.active());
    }

    // The Settings control on the welcome layout and in the conversation opens the Settings
    // screen, which stays inside the screen, round or square; its rows change the settings
    // and Back closes it.
    void settingsScreen_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("round");
        QTest::addColumn<bool>("fromConversation");
        QTest::newRow("square") << QSize(198, 242) << false << false;
        QTest::newRow("round") << QSize(240, 240) << true << false;
        QTest::newRow("square, from the conversation") << QSize(198, 242) << false << true;
    }
    void settingsScreen() {
        QFETCH(QSize, size);
        QFETCH(bool, round);
        QFETCH(bool, fromConversation);
        View v(size, round ? QuickTestWindow::Shape::Round : QuickTestWindow::Shape::Square);
        QVERIFY(v.root);
        QVERIFY(QTest::qWaitForWindowExposed(&v.window.window()));
        // The conversation has to exist before its own Settings control can be tapped.
        if (fromConversation)
            QVERIFY(v.askAndHear(QStringLiteral("Hello"), QStringLiteral("Hi.")));
        v.tap(fromConversation ? QStringLiteral("conversationSettingsButton")
                               : QStringLiteral("welcomeSettingsButton"));
        QVERIFY(v.screen->settings()->shown());
        QQuickItem* settings = v.item("settingsScreen");
        QVERIFY(settings && settings->isVisible());

        const qreal pt = ui::ScreenScale::pointsScale(size);
        const QPointF centre(size.width() / 2.0, size.height() / 2.0);
        const qreal radius = std::min(size.width(), size.height()) / 2.0;
        // On a square screen this checks the side margins, 6 points with half a pixel of slack,
        // and not the height. On a round one the four corners must lie in the circle.
        const auto inside = [&](const QRectF& r) {
            if (!round)
                return r.left() >= 6 * pt - 0.5 && r.right() <= size.width() - 6 * pt + 0.5;
            for (const QPointF corner :
                 {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                if (QLineF(centre, corner).length() > radius + 0.5)
                    return false;
            return true;
        };
        // A name that is not found fails on the round screen too: its empty rectangle is at the
        // origin, 169.7 from the centre against 120.5 allowed.
        for (const char* name : {"settingsBack", "settingsTitle", "settingSwitch", "settingChoice"})
            QVERIFY2(inside(v.rectOf(name)), name);
        QCOMPARE(v.item("settingsTitle")->property("text").toString(), "Settings");
        // The run from the conversation is square as well and would save its picture under the
        // same name, so it keeps none.
        if (!fromConversation)
            v.window.keepGrab(QStringLiteral("settings-%1").arg(round ? "round" : "square"));

        v.tap(QStringLiteral("settingSwitch"));
        const QRectF choice = v.rectOf("settingChoice");
        // The choices share one item, so the tap aims near its lower right corner, not at its
        // centre.
        v.tap(QPointF(choice.right() - 4 * pt, choice.bottom() - 6 * pt)); // "Faster"
        // A new object, not the one the screen uses, so the values checked are those that were
        // stored.
        const ui::ReadAloudSettings stored;
        QVERIFY(stored.readAnswersAloud());
        QCOMPARE(stored.speed(), ui::ReadAloudSettings::Speed::Faster);
        if (!fromConversation)
            v.window.keepGrab(
                QStringLiteral("settings-changed-%1").arg(round ? "round" : "square"));

        v.tap(QStringLiteral("settingsBack"));
        QVERIFY(!v.screen->settings()->shown());
    }

    // With read-aloud on, the sheet listens once the answer is read, unless a tap on the
    // screen while it was read said the user is there.
    void aTapWhileReadingEndsTalkMode_data() {
        QTest::addColumn<bool>("tapped");
        QTest::newRow("no tap: the sheet listens") << false;
        QTest::newRow("a tap: the sheet stays closed") << true;
    }
    void aTapWhileReadingEndsTalkMode() {
        QFETCH(bool, tapped);
        // Read-aloud is on, so the reading starts by itself when the answer ends, without a tap on
        // the speaker.
        View v({198, 242}, QuickTestWindow::Shape::Square, true);
        QVERIFY(QTest::qWaitForWindowExposed(&v.window.window()));
        QVERIFY(v.askAndHear(QStringLiteral("Tell me"), QStringLiteral("One. Two.")));
        QCOMPARE(v.voice.said, QStringList{"One."});
        if (tapped)
            v.tap(v.rectOf("conversation").center());
        // One call for each sentence: the first lets "Two." begin, the second ends the reading.
        v.voice.end();
        v.voice.end();
        // Holds in both cases: the tap on the conversation does not cut the reading short, it
        // decides whether the sheet opens afterwards.
        QCOMPARE(v.voice.said, (QStringList{"One.", "Two."}));
        QVERIFY(!v.screen->viewModel().isSpeaking());
        QCOMPARE(v.sheet.presented(), !tapped);
        QCOMPARE(v.sheet.listening(), !tapped);
    }
};

QTEST_MAIN(TestReadAloudView)
#include "tst_readaloudview.moc"
