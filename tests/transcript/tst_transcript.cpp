// SPDX-License-Identifier: GPL-3.0-or-later
// The transcript the demo reads: when an answer is complete, and how a picture reads.
#include "VirtualClock.h"
#include "chat/ChatViewModel.h"
#include "speech/SpeechOutput.h"
#include "transcript/TranscriptWriter.h"
#include "ui/ParlovaScreen.h"

#include <QBuffer>
#include <QImage>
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

// A voice that begins each text at once and ends it when told.
class PromptVoice : public speech::SpeechOutput {
public:
    void prepare(const QString&) override { emit ready(); }
    void setRate(double) override {}
    void say(const QString&) override { emit started(); }
    void stop() override {}
    void end() { emit finished(); }
};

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

    // While an answer is read, the transcript says the words being said; a reading that is
    // not available says why.
    void readingAloudIsWritten_data() {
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
        if (voice)
            screen.setVoice(&speaker);
        chat::ChatViewModel& session = screen.viewModel();
        clock.drain();
        session.setFirstMessage(false);
        session.addUserMessage("Tell me");
        session.receiveStreamData("data: {\"content\": \"First one. Second.\"}\n\n"
                                  "data: {\"message_id\": 2}\n\n");
        clock.drain();

        screen.readAloud()->toggle(1);
        QStringList written;
        for (int turn = 0; turn < lines.size(); ++turn) {
            bool answerComplete = false;
            const QString text =
                transcript::TranscriptWriter::render(&screen, false, answerComplete);
            QVERIFY2(text.contains("assistant: First one. Second.\n"), qPrintable(text));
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
};

QTEST_MAIN(TestTranscript)
#include "tst_transcript.moc"
