// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceTestSupport.h"
#include "responders/AnswerStream.h"
#include "responders/Arithmetic.h"
#include "responders/ChatTurn.h"
#include "responders/OfflineResponder.h"
#include "store/Store.h"

#include <QImage>
#include <QTest>
#include <QTimeZone>

using namespace service;
using servicetest::RecordingWriter;
using servicetest::shape;

namespace {

// The replies below are worded for this moment: a Saturday, 14:05:09, at 3600 seconds east of UTC,
// which shows as "UTC+01:00".
QDateTime fixedClock() {
    return QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), QTimeZone(3600));
}

// Fills in what the tests share. The title "Sources;" comes back in sourcesUseTheRequestedTitle,
// and a small maxToken makes the budget test cut its answer.
ChatTurn turnFor(const QString& prompt, qint64 maxToken = 250) {
    ChatTurn turn;
    turn.prompt = prompt;
    turn.maxToken = maxToken;
    turn.sourceTitle = "Sources;";
    return turn;
}

} // namespace

// Drives the responder and the answer stream directly, with a RecordingWriter in place of the
// network and in-memory stores, so events and pauses can be checked without any real waiting.
class ServiceAnswersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // When ok is false, the result column holds the error text instead of a number. The expression
    // column is the part of the prompt that was recognised, without the words around it.
    void arithmetic_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("ok");
        QTest::newRow("precedence") << "what is 12 * (3 + 4)?"
                                    << "12 * (3 + 4)"
                                    << "84" << true;
        // Grouping from the left gives (10 - 4) - 3 = 3; from the right it would be 10 - (4 - 3) =
        // 9.
        QTest::newRow("left to right") << "10 - 4 - 3"
                                       << "10 - 4 - 3"
                                       << "3" << true;
        // Powers group from the right: 2^(3^2) = 2^9 = 512, where (2^3)^2 would give 64.
        QTest::newRow("power right assoc") << "2^3^2"
                                           << "2^3^2"
                                           << "512" << true;
        QTest::newRow("unary minus") << "calculate -3 * 4"
                                     << "-3 * 4"
                                     << "-12" << true;
        QTest::newRow("decimals") << "7 / 2"
                                  << "7 / 2"
                                  << "3.5" << true;
        // The word "times" is turned into "*" in the reported expression too, not just in the
        // calculation.
        QTest::newRow("words") << "what is 6 times 7"
                               << "6 * 7"
                               << "42" << true;
        QTest::newRow("division by zero") << "1/0"
                                          << "1/0"
                                          << "division by zero" << false;
        QTest::newRow("open parenthesis") << "(1 + 2"
                                          << "(1 + 2"
                                          << "a parenthesis is not closed" << false;
    }
    void arithmetic() {
        QFETCH(QString, prompt);
        QFETCH(QString, expression);
        QFETCH(QString, result);
        QFETCH(bool, ok);
        const std::optional<Calculation> calculation = calculateInPrompt(prompt);
        // Has to come before the comparisons, which dereference the optional. A failed QVERIFY
        // returns from the test function.
        QVERIFY(calculation);
        QCOMPARE(calculation->expression, expression);
        QCOMPARE(calculation->result, result);
        QCOMPARE(calculation->ok, ok);
    }
    // Numbers alone don't make a calculation. Without an operator the prompt must fall through to
    // the other kinds of reply.
    void noArithmeticWithoutOperator() {
        QVERIFY(!calculateInPrompt("I have 3 cats and 2 dogs"));
        QVERIFY(!calculateInPrompt("hello"));
    }

    void replies_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("reply");
        // The spaces between the command and its text are dropped, while the one at the end stays.
        QTest::newRow("echo keeps text") << "echo  Hello, World! "
                                         << "Hello, World! ";
        QTest::newRow("time") << "What time is it?"
                              << "It's 14:05 (UTC+01:00).";
        QTest::newRow("date") << "what day is today"
                              << "Today is Saturday, 1 March 2025.";
        // Asking for both gives both sentences in one reply, the time first.
        QTest::newRow("time and date")
            << "time and date please"
            << "It's 14:05 (UTC+01:00). Today is Saturday, 1 March 2025.";
        QTest::newRow("arithmetic") << "what is 2+2"
                                    << "2+2 = 4";
        QTest::newRow("count") << "count to 5"
                               << "1, 2, 3, 4, 5.";
    }
    void replies() {
        QFETCH(QString, prompt);
        QFETCH(QString, reply);
        QCOMPARE(OfflineResponder(0, fixedClock).replyText(prompt), reply);
    }
    void repliesExplainWhatTheyCannotDo() {
        const OfflineResponder responder(0, fixedClock);
        QVERIFY(responder.replyText("how do I connect a model?").contains("--upstream"));
        QVERIFY(responder.replyText("tell me a joke").contains("offline"));
    }

    // Joining the pieces must give back the text exactly, double spaces and line break included.
    // The three words make three pieces, so runs of white space don't become pieces of their own.
    void piecesKeepTheText() {
        const QString text = "  Hello,  big\nworld. ";
        const QStringList pieces = OfflineResponder::pieces(text);
        QCOMPARE(pieces.join(""), text);
        QCOMPARE(pieces.size(), 3);
    }

    // Each kind of answer has the event order the watch's session expects.
    void answerShapes_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("thinking");
        QTest::addColumn<QStringList>("expected");
        // Two thinking parts, each with a start, a summary and an end, then the duration and the
        // end of the phase. The summary appears once per part because shape() merges repeats.
        const QStringList thinkingPhase = {
            "thinking_start",    "thinking_part_start", "thinking_summary",
            "thinking_part_end", "thinking_part_start", "thinking_summary",
            "thinking_part_end", "thinking_duration",   "thinking_end"};
        QTest::newRow("plain") << "echo hi there" << false
                               << QStringList{"content", "finish_reason"};
        // The prefix "think:" alone turns thinking on, with the field left false. The next row
        // does the reverse and expects the same events.
        QTest::newRow("thinking by word")
            << "think: what is 2+2" << false
            << thinkingPhase + QStringList{"content", "finish_reason"};
        QTest::newRow("thinking by field")
            << "what is 2+2" << true << thinkingPhase + QStringList{"content", "finish_reason"};
        QTest::newRow("web search") << "search the web for rain" << false
                                    << QStringList{"web_search_start", "web_search_end", "content",
                                                   "sources", "finish_reason"};
        QTest::newRow("image") << "draw a cat" << false
                               << QStringList{"image_generate_start", "image_generate_end",
                                              "finish_reason"};
    }
    void answerShapes() {
        QFETCH(QString, prompt);
        QFETCH(bool, thinking);
        QFETCH(QStringList, expected);
        // A pace of 30 pieces a second makes each pause between content pieces 1.0 / 30 s, the
        // value looked for below.
        OfflineResponder responder(30, fixedClock);
        RecordingWriter out;
        ChatTurn turn = turnFor(prompt);
        turn.thinking = thinking;
        responder.answer(turn, out);
        QCOMPARE(shape(out.names()), expected);
        QCOMPARE(out.value("finish_reason").toString(), QString("stop"));
        // The pace shows as pauses between pieces, never as waiting in the responder.
        QVERIFY(!out.pauses.isEmpty());
        // The image answer has no content event, so there is no such pause to look for in that
        // row.
        if (out.names().contains("content"))
            QVERIFY(out.pauses.contains(1.0 / 30));
    }

    // Without a place to keep pictures the drawing goes inline; the same prompt draws the
    // same picture, another prompt another one.
    void imageIsAPictureOfThePrompt() {
        RecordingWriter out;
        OfflineResponder(0, fixedClock).answer(turnFor("draw a cat"), out);
        const QString image = out.value("image_generate_end").toString();
        QVERIFY(image.startsWith("data:image/png;base64,"));
        // The prefix "data:image/png;base64," is 22 characters long, so mid(22) leaves the bare
        // base64 text.
        const QImage decoded = QImage::fromData(QByteArray::fromBase64(image.mid(22).toLatin1()));
        QCOMPARE(decoded.size(), QSize(256, 256));
        QCOMPARE(image, OfflineResponder::pictureFor(turnFor("draw a cat")));
        QVERIFY(image != OfflineResponder::pictureFor(turnFor("draw a dog")));

        // With keepPicture set, the PNG bytes go to the callback, and the address it returns
        // replaces the inline data. The bytes must equal those of the inline picture for the same
        // prompt.
        ChatTurn kept = turnFor("draw a cat");
        QByteArray handed;
        kept.keepPicture = [&handed](const QByteArray& png) {
            handed = png;
            return QString("http://127.0.0.1:1/api/pictures/x.png");
        };
        QCOMPARE(OfflineResponder::pictureFor(kept),
                 QString("http://127.0.0.1:1/api/pictures/x.png"));
        QCOMPARE(handed, QByteArray::fromBase64(image.mid(22).toLatin1()));
    }

    // The title from the turn opens the sources as a line of its own after a blank line. joined()
    // is used so that the check holds however many events carry the text.
    void sourcesUseTheRequestedTitle() {
        RecordingWriter out;
        OfflineResponder(0, fixedClock).answer(turnFor("search for news"), out);
        QVERIFY(out.joined("sources").startsWith("\n\nSources;\n"));
    }

    // A budget of 5 lets five pieces through, one number with its comma and space each. The finish
    // reason then says "length" instead of "stop".
    void budgetCutsTheAnswer() {
        RecordingWriter out;
        OfflineResponder(0, fixedClock).answer(turnFor("count to 100", 5), out);
        QCOMPARE(out.joined("content"), QString("1, 2, 3, 4, 5, "));
        QCOMPARE(out.value("finish_reason").toString(), QString("length"));
    }

    void stopsWhenTheClientLeaves() {
        RecordingWriter out;
        // The writer takes three events and reports the client as gone from then on, so answer()
        // has to return without having sent its hundred numbers.
        out.limit = 3;
        OfflineResponder(0, fixedClock).answer(turnFor("count to 100"), out);
        QCOMPARE(out.events.size(), 3);
    }

    // The stream of a new chat: its number and title first, the stored answer's number last.
    void answerStreamNumbersAndStores() {
        Store store(":memory:");
        // The optional can be dereferenced unchecked because the store is new and "device" can't
        // be registered in it yet.
        const UserRecord user = *store.registerUser({"device", "", "", "en"});
        const ChatRecord chat = store.createChat(user.id, chatTitle("think: what is 2+2"), 250);
        RecordingWriter out;
        OfflineResponder responder(0, fixedClock);
        // The flag true marks a new chat, which adds the chat_id and title events.
        // continuedChatSendsNoChatNumber passes false and expects neither.
        AnswerStream(store, chat, true, out).run(responder, turnFor("think: what is 2+2"));

        const QStringList names = out.names();
        QCOMPARE(names.mid(0, 2), (QStringList{"chat_id", "title"}));
        QCOMPARE(out.value("chat_id").toInteger(), chat.id);
        QCOMPARE(out.value("title").toString(), QString("think: what is 2+2"));
        // The summary is numbered right after the thinking phase ends, before any content is sent.
        QCOMPARE(names.indexOf("summary_message_id"), names.indexOf("thinking_end") + 1);
        QCOMPARE(names.last(), QString("message_id"));

        const QList<MessageRecord> stored = store.recentMessages(chat.id, 10);
        // Two messages, the thinking summary and then the answer: run() does not store the user's
        // prompt.
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].writer, QString("summary"));
        QCOMPARE(stored[0].id, out.value("summary_message_id").toInteger());
        QVERIFY(stored[0].text.contains("Reading the question"));
        QCOMPARE(stored[0].time, out.value("thinking_duration").toInteger());
        QCOMPARE(stored[1].writer, QString("assistant"));
        QCOMPARE(stored[1].id, out.value("message_id").toInteger());
        QCOMPARE(stored[1].text, QString("2+2 = 4"));
        QVERIFY(stored[1].id > stored[0].id);
    }

    void continuedChatSendsNoChatNumber() {
        Store store(":memory:");
        const UserRecord user = *store.registerUser({"device", "", "", "en"});
        const ChatRecord chat = store.createChat(user.id, "t", 250);
        RecordingWriter out;
        OfflineResponder responder(0, fixedClock);
        AnswerStream(store, chat, false, out).run(responder, turnFor("draw a cat"));
        QVERIFY(!out.names().contains("chat_id"));
        QVERIFY(!out.names().contains("title"));
        const QList<MessageRecord> stored = store.recentMessages(chat.id, 10);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].type, QString("image"));
        // An image answer is stored as one message whose imageData equals the value that was
        // streamed.
        QCOMPARE(stored[0].imageData, out.value("image_generate_end").toString());
        QCOMPARE(out.value("message_id").toInteger(), stored[0].id);
    }

    void clientGoneStoresNoAnswer() {
        Store store(":memory:");
        const UserRecord user = *store.registerUser({"device", "", "", "en"});
        const ChatRecord chat = store.createChat(user.id, "t", 250);
        RecordingWriter out;
        // Four events cover the chat number, the title and the first pieces, so the client is gone
        // long before the count reaches 50. A broken answer must leave no message behind.
        out.limit = 4;
        OfflineResponder responder(0, fixedClock);
        AnswerStream(store, chat, true, out).run(responder, turnFor("count to 50"));
        QVERIFY(store.recentMessages(chat.id, 10).isEmpty());
        QVERIFY(!out.names().contains("message_id"));
    }

    void titles_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("title");
        // White space at the ends goes, and the line break inside becomes a single space.
        QTest::newRow("short") << "  what is\n2+2 "
                               << "what is 2+2";
        // The kept part is 35 characters long. The next word, "history", would bring it to 43, so
        // the cut falls before that word and an ellipsis marks it.
        QTest::newRow("long cut at a word")
            << "please tell me everything about the history of the Roman empire"
            << QString("please tell me everything about the") + QChar(0x2026);
        // A prompt of nothing but white space still needs a title to show.
        QTest::newRow("blank") << "   "
                               << "New chat";
    }
    void titles() {
        QFETCH(QString, prompt);
        QFETCH(QString, title);
        QCOMPARE(chatTitle(prompt), title);
    }
};

// Creates a QCoreApplication, which is enough because QImage works without a GUI application. The
// moc file is included below since the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(ServiceAnswersTest)
#include "tst_service_answers.moc"
