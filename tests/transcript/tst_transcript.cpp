// SPDX-License-Identifier: GPL-3.0-or-later
// The transcript the demo reads: how the latest answer stands, and how a picture reads.
#include "ScriptedHttpServer.h"
#include "VirtualClock.h"
#include "chat/ChatViewModel.h"
#include "history/ChatHistory.h"
#include "platform/Endpoints.h"
#include "speech/SpeechOutput.h"
#include "transcript/TranscriptWriter.h"
#include "ui/chat/ParlovaScreen.h"
#include "ui/chat/ShownScreens.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks the text that TranscriptWriter renders from a real ParlovaScreen in various states of
// answer, reading aloud, layout and history. Most answers are fed as event-stream text straight
// into the session's stream; one test fetches them from a scripted HTTP server instead. Each test
// creates its VirtualClock before the screen, since the clock stands in as the main queue while it
// lives. Posted work waits for drain() or runUntil(), so tests call one of these before they look
// at the text. Where Qt's own event loop must run as well, they poll with QTRY or runUntil().
QByteArray inlinePng() {
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer must be open for writing before save() can use it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // A data URL holds the whole picture, so it needs no download. Its 160 by 120 pixels return in
    // the "picture shown" row.
    return "data:image/png;base64," + bytes.toBase64();
}

// A prompt as the chat screen sends it, answered with `events`.
void ask(chat::ChatViewModel& session, testsupport::VirtualClock& clock, const QString& prompt,
         const QByteArray& events) {
    // Lets tasks posted while the screen was built run first, so they cannot act on the session in
    // the middle of the steps below.
    clock.drain();
    session.setFirstMessage(false);
    session.addUserMessage(prompt);
    session.refreshCurrentMessageId();
    session.beginAwaitingResponse(0, true);
    // The events skip the network, and the request is still open when this helper returns: the
    // caller decides how it ends, or leaves it running.
    session.stream().receiveStreamData(events);
    clock.drain();
}

// A voice that begins each text at once and ends it when told.
class PromptVoice : public speech::SpeechOutput {
public:
    void prepare(const QString&) override { emit ready(); }
    void setRate(double) override {}
    // Says the text has begun and then stays in that state, so a test can render the transcript in
    // mid-speech until it calls end().
    void say(const QString&) override { emit started(); }
    void stop() override {}
    void end() { emit finished(); }
};

} // namespace

// Qt Test runs the private slots as tests and calls the slot with the same name plus "_data" first
// to fill in the rows. The tests build their own clock and screen, so no state passes from one to
// the next.
class TestTranscript : public QObject {
    Q_OBJECT
private slots:
    // The answer line tells how the latest request stands; the conversation follows it.
    void answerEndsAndReads_data() {
        // The values in a row are streamed in the order of these columns, and QFETCH in the test
        // must name the same columns and types.
        QTest::addColumn<QByteArray>("events");
        QTest::addColumn<QString>("end"); // how the request ends; empty: it runs on
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("answer"); // the last line; empty: no answer shows
        // The opening shared by the picture rows: a chat number, then the notice that a picture is
        // being made.
        const QByteArray start =
            "data: {\"chat_id\": 3}\n\ndata: {\"image_generate_start\": 1}\n\n";
        const QByteArray text = "data: {\"content\": \"Hi\"}\n\n";
        // The message number is the last event of an answer. A request that ends normally after it
        // is complete; the same text without it counts as failed, as the rows below show.
        const QByteArray numbered = text + "data: {\"message_id\": 2}\n\n";
        QTest::newRow("text, numbered") << numbered << "normal"
                                        << "complete"
                                        << "assistant: Hi";
        // The doubled backslashes leave "\n" escapes for the JSON parser to turn into line breaks.
        // In the transcript the lines after the first are indented by two spaces, so the empty
        // line in the middle is expected as two spaces.
        QTest::newRow("Markdown, as the screen shows it")
            << QByteArray("data: {\"content\": \"**Bold** and `code`\\n\\n- one\"}\n\n"
                          "data: {\"message_id\": 2}\n\n")
            << "normal"
            << "complete"
            << "assistant: Bold and code\n  \n  • one";
        // Having the number is not enough: the state stays pending until the request itself ends.
        QTest::newRow("text, numbered, stream still open") << numbered << ""
                                                           << "pending"
                                                           << "assistant: Hi";
        QTest::newRow("text, still streaming") << text << ""
                                               << "pending"
                                               << "assistant: Hi";
        QTest::newRow("text, ended before its last event") << text << "normal"
                                                           << "failed"
                                                           << "assistant: Hi";
        // A lost connection and a stop both arrive as an error. The error's domain and code tell
        // them apart, and in both cases the text received so far stays in the transcript.
        QTest::newRow("text, connection dropped") << text << "dropped"
                                                  << "failed"
                                                  << "assistant: Hi";
        QTest::newRow("text, stopped") << text << "stopped"
                                       << "stopped"
                                       << "assistant: Hi";
        // The request ends without an error but brought nothing to show, so the user's prompt is
        // the last line.
        QTest::newRow("nothing shown") << QByteArray("data: {\"chat_id\": 3}\n\n") << "normal"
                                       << "unanswered"
                                       << "";
        QTest::newRow("picture shown") << start + "data: {\"image_generate_end\": \"" +
                                              inlinePng() + "\"}\n\ndata: {\"message_id\": 4}\n\n"
                                       << "normal"
                                       << "complete"
                                       << "assistant: [picture: 160 × 120]";
        // An ftp address is refused, and the reason takes the picture's place. The answer is still
        // complete, because nothing is left to wait for.
        QTest::newRow("picture that cannot be shown")
            << start + "data: {\"url\": \"ftp://pictures.example/1.png\"}\n\ndata: "
                       "{\"message_id\": 4}\n\n"
            << "normal"
            << "complete"
            << "assistant: [picture not available: only http and https addresses are loaded]";
        // The request has ended and the answer has its number, yet the state is pending for as
        // long as the picture loads.
        QTest::newRow("picture still loading")
            << start +
                   "data: {\"url\": \"http://127.0.0.1:9/1.png\"}\n\ndata: {\"message_id\": 4}\n\n"
            << "normal"
            << "pending"
            << "assistant: [picture loading]";
    }
    void answerEndsAndReads() {
        QFETCH(QByteArray, events);
        QFETCH(QString, end);
        QFETCH(QString, state);
        QFETCH(QString, answer);
        testsupport::VirtualClock clock;
        ui::ParlovaScreen screen;
        chat::ChatViewModel& session = screen.viewModel();
        ask(session, clock, "Draw a lighthouse", events);
        // What the transport reports for each way a request ends.
        if (end == "normal")
            session.stream().completeRequest(std::nullopt);
        else if (end == "dropped")
            session.stream().completeRequest(platform::TransportError{
                platform::qtNetworkErrorDomain(), QNetworkReply::RemoteHostClosedError, {}});
        else if (end == "stopped")
            session.stream().completeRequest(platform::TransportError{
                platform::urlLoadingErrorDomain(), platform::cancelledErrorCode, {}});
        // The ending may post work to the virtual queue, which must run before the transcript is
        // rendered.
        clock.drain();

        // Starts as the opposite of the expected value, so the check fails if render() leaves the
        // flag untouched: for "complete" it goes in false and must come out true.
        bool answerComplete = state != "complete";
        const QString text = transcript::TranscriptWriter::render(&screen, false, answerComplete);
        QCOMPARE(answerComplete, state == "complete");
        // The conversation closes the transcript. When no answer is expected, matching the end of
        // the text also proves that no line follows the prompt.
        const QString lines = "user: Draw a lighthouse\n" + (answer.isEmpty() ? "" : answer + "\n");
        QVERIFY2(text.endsWith(lines), qPrintable(text));
        QVERIFY2(text.contains("answer: " + state + "\n"), qPrintable(text));
    }

    // The picture of the window is saved as an answer completes or fails, the failure notice
    // and Retry with it; a stopped answer is not pictured.
    void windowPicturedAsTheAnswerEnds_data() {
        QTest::addColumn<QByteArray>("events");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("pictured");
        const QByteArray text = "data: {\"content\": \"Hi\"}\n\n";
        // Complete and cut off differ in the message number alone; cut off and stopped have the
        // same events and differ in how the request ends.
        QTest::newRow("complete") << text + "data: {\"message_id\": 2}\n\n"
                                  << false << "complete" << true;
        QTest::newRow("cut off") << text << false << "failed" << true;
        QTest::newRow("stopped") << text << true << "stopped" << false;
    }
    void windowPicturedAsTheAnswerEnds() {
        QFETCH(QByteArray, events);
        QFETCH(bool, stopped);
        QFETCH(QString, state);
        QFETCH(bool, pictured);
        // A fresh folder for each row, so a picture found at the end can only come from this run.
        QTemporaryDir dir;
        testsupport::VirtualClock clock;
        ui::ShownScreens screens;
        QQuickWindow window;
        window.resize(100, 100);
        window.show();
        const QString picture = dir.filePath("answer.png");
        // The writer is watching before the chat screen is set and the prompt is sent, so it sees
        // the answer from its start. The test never calls render() here; the writer must notice
        // the ending by itself.
        transcript::TranscriptWriter writer(screens, window, dir.filePath("transcript.txt"),
                                            picture);
        ui::ParlovaScreen screen;
        screens.setChat(&screen);
        chat::ChatViewModel& session = screen.viewModel();
        ask(session, clock, "Hello", events);
        if (stopped)
            session.stream().completeRequest(platform::TransportError{
                platform::urlLoadingErrorDomain(), platform::cancelledErrorCode, {}});
        else
            session.stream().completeRequest(std::nullopt);
        clock.drain();
        // The picture is taken, or not, as the line that tells the ending is written.
        const auto written = [&] {
            // The file is opened anew on each try. Until the writer has created it, open() fails
            // and the result is simply false.
            QFile file(dir.filePath("transcript.txt"));
            return file.open(QIODevice::ReadOnly) &&
                   file.readAll().contains(("answer: " + state + "\n").toUtf8());
        };
        // Spins the Qt event loop while it polls, which the window and the writer need to get
        // their work done.
        QTRY_VERIFY_WITH_TIMEOUT(written(), 20000);
        QCOMPARE(QFileInfo::exists(picture), pictured);
    }

    // A finished answer does not make the next one complete before its own request ends.
    void nextAnswerIsPendingUntilItsRequestEnds() {
        testsupport::VirtualClock clock;
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        testsupport::ScriptedReply first;
        first.headers = {{"Content-Type", "text/event-stream"}};
        first.body = "data: {\"chat_id\": 3}\n\ndata: {\"content\": \"One\"}\n\n"
                     "data: {\"message_id\": 2}\n\n";
        // Copies the first reply to keep its Content-Type; the body and the timing are then
        // replaced.
        testsupport::ScriptedReply second = first;
        second.body = "data: {\"content\": \"Two\"}\n\ndata: {\"message_id\": 4}\n\n";
        // Cuts the body exactly between its two events. The text event is 26 bytes long, so the
        // first piece holds it whole; the remaining 25 bytes with the message number follow 300 ms
        // later. That gap is when the second answer is visible but unfinished.
        second.pieceSize = int(second.body.indexOf("data: {\"message_id"));
        second.pieceDelayMs = 300;
        // The replies are tied to paths, so a prompt sent to the wrong address gets a 404 and the
        // wait for its answer fails.
        server.enqueue(first, "/api/chats");
        server.enqueue(second, "/api/message");
        // Must follow listen(), which picks the port, and precede the first request.
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        ui::ParlovaScreen screen;
        chat::ChatViewModel& session = screen.viewModel();
        clock.drain();
        session.setFirstMessage(false);
        // Hides the helper of the same name above. This one sends a real request through
        // requestAnswer() instead of feeding in events.
        const auto ask = [&](const QString& prompt) {
            session.addUserMessage(prompt);
            session.refreshCurrentMessageId();
            session.beginAwaitingResponse(0, true);
            session.requestAnswer(prompt);
        };
        const auto rendered = [&] {
            bool answerComplete = false;
            return transcript::TranscriptWriter::render(&screen, false, answerComplete);
        };

        ask("first");
        // runUntil() handles Qt events as well as the virtual queue; drain() alone would not move
        // the sockets.
        QVERIFY(clock.runUntil([&] { return rendered().contains("answer: complete\n"); }));
        ask("second");
        // Returns as soon as the first piece is shown, so the next check falls into the pause
        // before the message number arrives.
        QVERIFY(clock.runUntil([&] { return rendered().endsWith("assistant: Two\n"); }));
        QVERIFY2(rendered().contains("answer: pending\n"), qPrintable(rendered()));
        // The first answer cannot satisfy this wait, as the line before has just seen the state at
        // pending.
        QVERIFY(clock.runUntil([&] { return rendered().contains("answer: complete\n"); }));
        QVERIFY(session.messageCompleted());
    }

    // While an answer is read, the transcript says the words being said; a reading that is
    // not available says why.
    void readingAloudIsWritten_data() {
        // `lines` holds one entry per rendering: what the transcript adds after the answer, before
        // each end of speech. The empty last entry means that nothing is being read any more.
        QTest::addColumn<bool>("voice");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("a voice") << true
                                 << QStringList{"speaking: First one.", "speaking: Second.", ""};
        QTest::newRow("no voice")
            << false << QStringList{"read-aloud: Read-aloud is not available: no speech engine"};
    }
    void readingAloudIsWritten() {
        QFETCH(bool, voice);
        QFETCH(QStringList, lines);
        testsupport::VirtualClock clock;
        PromptVoice speaker;
        ui::ParlovaScreen screen;
        // Without this call the screen has no speech engine, which is the case the "no voice" row
        // describes.
        if (voice)
            screen.setVoice(&speaker);
        chat::ChatViewModel& session = screen.viewModel();
        clock.drain();
        session.setFirstMessage(false);
        session.addUserMessage("Tell me");
        session.stream().receiveStreamData("data: {\"content\": \"First one. Second.\"}\n\n"
                                           "data: {\"message_id\": 2}\n\n");
        clock.drain();

        screen.readAloud()->toggle(1);
        QStringList written;
        // One turn renders the transcript and then ends the current sentence. Turn 0 finds "First
        // one.", the first end() leads on to "Second.", and turn 2 finds no reading line.
        for (int turn = 0; turn < lines.size(); ++turn) {
            bool answerComplete = false;
            const QString text =
                transcript::TranscriptWriter::render(&screen, false, answerComplete);
            QVERIFY2(text.contains("assistant: First one. Second.\n"), qPrintable(text));
            // 30 is the length of the searched text with its line break, so `after` points just
            // behind the answer. The check above must come first: a missing line would make
            // indexOf() return -1.
            const qsizetype after = text.indexOf("assistant: First one. Second.\n") + 30;
            written << text.mid(after).trimmed();
            speaker.end();
        }
        QCOMPARE(written, lines);
    }

    void inputRowIsGivenWhileTheWelcomeLayoutShows() {
        testsupport::VirtualClock clock;
        ui::ParlovaScreen screen;
        clock.drain();
        // Fractions show that the transcript rounds to whole numbers: 99.4 becomes 99 and 171.6
        // becomes 172.
        screen.setInputRowCentre({99.4, 171.6});
        // Starts true, so the check below proves that render() clears the flag when there is no
        // answer.
        bool answerComplete = true;
        QString text = transcript::TranscriptWriter::render(&screen, false, answerComplete);
        QVERIFY2(text.contains("layout: welcome\ninput row: 99 172\nwaiting: no\n"),
                 qPrintable(text));
        QVERIFY(!answerComplete);

        // Leaves the welcome layout. The centre set above is still there, but its line must go.
        screen.viewModel().setFirstMessage(false);
        text = transcript::TranscriptWriter::render(&screen, false, answerComplete);
        QVERIFY2(!text.contains("input row"), qPrintable(text));
    }

    // The demo taps the History control and the first row where the transcript says they
    // are, and reads the rows as the screen shows them.
    void historyScreenIsTold() {
        testsupport::VirtualClock clock;
        QTemporaryDir folder;
        history::ChatHistory kept(folder.filePath("history.sqlite3"));
        ui::ParlovaScreen screen;
        screen.setChatHistory(&kept);
        clock.drain();
        // The history loads in the background, so the test polls for it before showing or writing
        // chats.
        QTRY_VERIFY(kept.loaded());
        // Rounded like the input row: 26.2 and 65.7 are told as 26 and 66.
        screen.setHistoryControlCentre({26.2, 65.7});
        bool answerComplete = false;
        QString text = transcript::TranscriptWriter::render(&screen, false, answerComplete);
        QVERIFY2(text.contains("history: closed\nhistory control: 26 66\nlayout: welcome\n"),
                 qPrintable(text));

        screen.showHistory();
        text = transcript::TranscriptWriter::render(&screen, false, answerComplete);
        QVERIFY2(text.contains("history: open\nhistory empty: No chats yet\n"), qPrintable(text));

        // A fixed time makes the row labels predictable. 7080 seconds are 1 hour 58 minutes, so
        // that chat reads 10:02, while the one from two days before shows its date, 3 Dec.
        const QDateTime now(QDate(2026, 12, 5), QTime(12, 0));
        screen.history()->setClock([now] { return now; });
        // The older chat is written first, yet the newer one is expected on top, so the order
        // comes from the times and not from the order of writing. Times are handed over in UTC and
        // shown in local time.
        for (const auto& [key, title, when] :
             {std::tuple{"a", "Plan a trip", now.addDays(-2)},
              std::tuple{"b", "What is 6 * 7?", now.addSecs(-7080)}})
            kept.write(history::change::NewChat{key, title, when.toUTC()});
        // Shown again after the writes and the change of clock, so the rows rendered next include
        // both chats.
        screen.history()->show();
        screen.history()->setFirstRowCentre({99, 61});
        text = transcript::TranscriptWriter::render(&screen, false, answerComplete);
        const QString expected = "history: open\nhistory first row: 99 61\n"
                                 "history chat: What is 6 * 7? · 10:02\n"
                                 "history chat: Plan a trip · 3 Dec\n";
        QVERIFY2(text.contains(expected), qPrintable(text));
        // The control's position is told while the history is closed, and must be gone while it is
        // open.
        QVERIFY(!text.contains("history control"));

        // A kept chat whose request failed reads its notice where it was.
        kept.write(history::change::AddMessage{"b", 0, {1, "user", "What is 6 * 7?", {}, {}}, now});
        // This message has no text of its own; failureWriter as its author is what makes it read
        // as a notice.
        kept.write(history::change::AddMessage{
            "b", 1, {1, QString(history::failureWriter), {}, {}, {}}, now});
        // Row 0 is the newest chat, "b", which has just been given the two messages.
        screen.history()->open(0);
        QTRY_VERIFY(!screen.history()->shown());
        text = transcript::TranscriptWriter::render(&screen, false, answerComplete);
        // Matching the end of the text checks several things at once: the history is closed, the
        // conversation layout is back, and the notice stands after the question it belongs to.
        QVERIFY2(text.endsWith("history: closed\nlayout: conversation\nwaiting: no\n"
                               "answer: pending\nuser: What is 6 * 7?\n"
                               "notice: Something went wrong.\n"),
                 qPrintable(text));
    }
};

// Supplies main() and the application object the tests need. The moc include after it is required
// because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestTranscript)
#include "tst_transcript.moc"
