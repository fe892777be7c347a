// SPDX-License-Identifier: GPL-3.0-or-later
// The transcript the demo reads: when an answer is complete, and how a picture reads.
#include "VirtualClock.h"
#include "chat/ChatViewModel.h"
#include "history/ChatHistory.h"
#include "transcript/TranscriptWriter.h"
#include "ui/ParlovaScreen.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray inlinePng() {
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + bytes.toBase64();
}

} // namespace

class TestTranscript : public QObject {
    Q_OBJECT
private slots:
    void answerEndsAndReads_data() {
        QTest::addColumn<QByteArray>("events");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("answer");
        const QByteArray start =
            "data: {\"chat_id\": 3}\n\ndata: {\"image_generate_start\": 1}\n\n";
        QTest::newRow("text, numbered") << QByteArray("data: {\"content\": \"Hi\"}\n\n"
                                                      "data: {\"message_id\": 2}\n\n")
                                        << true << "assistant: Hi";
        QTest::newRow("Markdown, as the screen shows it")
            << QByteArray("data: {\"content\": \"**Bold** and `code`\\n\\n- one\"}\n\n"
                          "data: {\"message_id\": 2}\n\n")
            << true << "assistant: Bold and code\n  \n  • one";
        QTest::newRow("text, still streaming")
            << QByteArray("data: {\"content\": \"Hi\"}\n\n") << false << "assistant: Hi";
        QTest::newRow("picture shown") << start + "data: {\"image_generate_end\": \"" +
                                              inlinePng() + "\"}\n\ndata: {\"message_id\": 4}\n\n"
                                       << true << "assistant: [picture: 160 × 120]";
        QTest::newRow("picture that cannot be shown")
            << start + "data: {\"url\": \"ftp://pictures.example/1.png\"}\n\n"
            << true
            << "assistant: [picture not available: only http and https addresses are loaded]";
        QTest::newRow("picture still loading")
            << start + "data: {\"url\": \"http://127.0.0.1:9/1.png\"}\n\n"
            << false << "assistant: [picture loading]";
    }
    void answerEndsAndReads() {
        QFETCH(QByteArray, events);
        QFETCH(bool, complete);
        QFETCH(QString, answer);
        testsupport::VirtualClock clock;
        ui::ParlovaScreen screen;
        chat::ChatViewModel& session = screen.viewModel();
        clock.drain();
        session.setFirstMessage(false);
        session.addUserMessage("Draw a lighthouse");
        session.refreshCurrentMessageId();
        session.beginAwaitingResponse(0, true);
        session.receiveStreamData(events);
        clock.drain();

        bool answerComplete = !complete;
        const QString text = transcript::TranscriptWriter::render(&screen, false, answerComplete);
        QCOMPARE(answerComplete, complete);
        QVERIFY2(text.endsWith("user: Draw a lighthouse\n" + answer + "\n"), qPrintable(text));
        QVERIFY(text.contains(complete ? "answer: complete\n" : "answer: pending\n"));
    }

    void inputRowIsGivenWhileTheWelcomeLayoutShows() {
        testsupport::VirtualClock clock;
        ui::ParlovaScreen screen;
        clock.drain();
        screen.setInputRowCentre({99.4, 171.6});
        bool answerComplete = true;
        QString text = transcript::TranscriptWriter::render(&screen, false, answerComplete);
        QVERIFY2(text.contains("layout: welcome\ninput row: 99 172\nwaiting: no\n"),
                 qPrintable(text));
        QVERIFY(!answerComplete);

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
        QTRY_VERIFY(kept.loaded());
        screen.setHistoryControlCentre({26.2, 65.7});
        bool answerComplete = false;
        QString text = transcript::TranscriptWriter::render(&screen, false, answerComplete);
        QVERIFY2(text.contains("history: closed\nhistory control: 26 66\nlayout: welcome\n"),
                 qPrintable(text));

        screen.showHistory();
        text = transcript::TranscriptWriter::render(&screen, false, answerComplete);
        QVERIFY2(text.contains("history: open\nhistory empty: No chats yet\n"), qPrintable(text));

        const QDateTime now(QDate(2026, 12, 5), QTime(12, 0));
        screen.history()->setClock([now] { return now; });
        for (const auto& [key, title, when] :
             {std::tuple{"a", "Plan a trip", now.addDays(-2)},
              std::tuple{"b", "What is 6 * 7?", now.addSecs(-7080)}})
            kept.write(history::change::NewChat{key, title, when.toUTC()});
        screen.history()->show();
        screen.history()->setFirstRowCentre({99, 61});
        text = transcript::TranscriptWriter::render(&screen, false, answerComplete);
        const QString expected = "history: open\nhistory first row: 99 61\n"
                                 "history chat: What is 6 * 7? · 10:02\n"
                                 "history chat: Plan a trip · 3 Dec\n";
        QVERIFY2(text.contains(expected), qPrintable(text));
        QVERIFY(!text.contains("history control"));

        // A kept chat whose request failed reads its notice where it was.
        kept.write(history::change::AddMessage{"b", 0, {1, "user", "What is 6 * 7?", {}, {}}, now});
        kept.write(history::change::AddMessage{
            "b", 1, {1, QString(history::failureWriter), {}, {}, {}}, now});
        screen.history()->open(0);
        QTRY_VERIFY(!screen.history()->shown());
        text = transcript::TranscriptWriter::render(&screen, false, answerComplete);
        QVERIFY2(text.endsWith("history: closed\nlayout: conversation\nwaiting: no\n"
                               "answer: pending\nuser: What is 6 * 7?\n"
                               "notice: Something went wrong.\n"),
                 qPrintable(text));
    }
};

QTEST_MAIN(TestTranscript)
#include "tst_transcript.moc"
