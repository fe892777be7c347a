// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
#include "IsolatedPreferences.h"
#include "SessionRig.h"
#include "account/CurrentUser.h"
#include "chat/ChatMessagesModel.h"
#include "chat/ChatViewModel.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "limits/LimitManager.h"
#include "platform/TransportError.h"

#include <QHash>
#include <QMetaMethod>
#include <QNetworkInformation>
#include <QSignalSpy>
#include <QTest>

#include <thread>

using namespace chat;
using testsupport::eventStream;
using testsupport::SessionRig;

namespace {

using Error = std::optional<platform::TransportError>;

// The same stream cut three ways must give the same state.
const QList<qsizetype> pieceSizes = {0, 1, 7};

// Stands between two thinking steps, in the running text as well as in the stored summary.
const QString sep = QStringLiteral("<br><br><br>");

// Gives the events of one whole phase. With {"A"} and 2 these are six lines: start, step start,
// text, step end, duration, end. An empty step opens and closes without text, and an empty list
// leaves just start, duration and end.
QStringList thinkingPhase(const QStringList& steps, int seconds) {
    QStringList lines{R"({"thinking_start": true})"};
    for (const QString& step : steps) {
        lines << R"({"thinking_part_start": true})";
        // The text goes into the JSON unescaped, so a caller writes "A\\n" in C++ to have the
        // parser see the escape for a line break.
        if (!step.isEmpty())
            lines << QStringLiteral(R"({"thinking_summary": "%1"})").arg(step);
        lines << R"({"thinking_part_end": true})";
    }
    // The duration goes ahead of the end, because thinking_end is the event that adds the summary,
    // and the summary carries these seconds.
    lines << QStringLiteral(R"({"thinking_duration": %1})").arg(seconds)
          << R"({"thinking_end": true})";
    return lines;
}

// Does not escape its text: a quote or a backslash in it would have to be escaped by the caller.
QString content(const QString& text) {
    return QStringLiteral(R"({"content": "%1"})").arg(text);
}

} // namespace

// Lets the optional error be a column of test data. It has to stand at file level and ahead of the
// first use in addColumn() and QFETCH.
Q_DECLARE_METATYPE(Error)

// Hears every published field's notify signal of a session and keeps, for each, the field's
// name and the session's whole state at that moment.
class Announcements : public QObject {
    Q_OBJECT
public:
    // Walks the session's meta-object, so a field added later is heard without a change here. It
    // starts at propertyOffset() to leave out the properties of the base class, such as
    // objectName.
    explicit Announcements(ChatViewModel& session) : session_(session) {
        const QMetaObject* meta = session.metaObject();
        // The slot is connected as a QMetaMethod because the signals are known only at run time.
        // It takes no arguments, so it fits a signal with any.
        const QMetaMethod hear = metaObject()->method(metaObject()->indexOfSlot("hear()"));
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            if (const QMetaProperty p = meta->property(i); p.hasNotifySignal()) {
                // The hash has one name per signal, so it expects a notify signal for each
                // property. Two properties sharing one would be heard twice, both times under the
                // later name.
                names_.insert(p.notifySignalIndex(), QString::fromLatin1(p.name()));
                connect(&session, p.notifySignal(), this, hear);
            }
    }
    QStringList names;
    QList<QVariantMap> states;

public slots:
    // Runs within the emit, as both objects live in one thread. The snapshot is thus what any
    // observer could read at that moment, including a state that is only half applied.
    void hear() {
        names << names_.value(senderSignalIndex());
        states << testsupport::snapshot(session_);
    }

private:
    ChatViewModel& session_;
    // The key is the signal's index in the meta-object, the same number that senderSignalIndex()
    // gives in the slot.
    QHash<int, QString> names_;
};

// Most tests give a fresh rig some events, let the virtual clock's queue run and compare the
// session's whole snapshot with an expected one. The expected one is mostly an earlier snapshot
// with the row's changes put in, so what a row does not mention must have stayed the same.
class TestChatSession : public QObject {
    Q_OBJECT
private slots:
    // The user is shared by the whole process and goes into the JSON of a new chat, so one test's
    // user must not reach the next.
    void init() { account::setCurrentUser(std::nullopt); }

    void constructionQueuesAFreshChat() {
        testsupport::VirtualClock clock;
        auto monitor = std::make_unique<testsupport::ScriptedPathMonitor>();
        // Built without the rig so that the test can act between the construction and the first
        // run of the queue.
        ChatViewModel session(std::move(monitor));
        session.setMaxToken(400);
        QVERIFY(!session.chat());

        account::User user;
        user.id = 31;
        account::setCurrentUser(user);
        clock.drain();

        // Built when the queued task runs, with the budget and user of that moment.
        QVERIFY(session.chat());
        // Neither a number nor a name is expected in the JSON: a new chat has none until the
        // service sends them.
        QCOMPARE(
            session.chat()->toJson(),
            QByteArray(R"({"user":31,"max_token":400,"created":"","updated":"","messages":[]})"));
        QCOMPARE(session.currentMessageId(), 1);
    }

    void initialState() {
        // The rig hands the session over with its chat already made: the snapshot shows "id=-
        // name=-", a chat without number and name.
        SessionRig rig;
        const QVariantMap expected{
            {"chatTitle", "Parlova AI"},
            {"maxToken", qint64(250)},
            {"chatInitialized", false},
            {"firstMessage", true},
            {"loading", false},
            {"loadingImage", false},
            {"loadingSearch", false},
            {"loadingHistory", true},
            {"continueGenerating", false},
            {"retryMessage", false},
            {"retryUserMessage", ""},
            {"error", false},
            {"internetConnection", true},
            {"hasFile", false},
            {"messageWaiting", false},
            {"analysisFinished", false},
            {"loadingThinking", false},
            {"responseWaiting", false},
            {"thinkingMessage", ""},
            {"thinkingTotalMessage", ""},
            {"thinkingStatus", false},
            {"thinkingPartStatus", false},
            {"thinkingDuration", ""},
            {"thinkingNum", qint64(1)},
            {"messageCompleted", false},
            {"isFetching", false},
            {"isSpeaking", false},
            {"historyLoaded", false},
            {"requestRunning", false},
            {"currentMessageId", qint64(1)},
            {"isThinkingContinue", false},
            {"chat", "id=- name=-"},
            {"messages", QStringList()},
        };
        // The maps are compared whole, so a field added to the snapshot has to be listed above
        // with its starting value.
        const QVariantMap actual = testsupport::snapshot(*rig.session);
        QVERIFY2(actual == expected, qPrintable(testsupport::differences(actual, expected)));
        QVERIFY(rig.session->history().isEmpty());
        QVERIFY(!rig.session->historyLoaded());
        QCOMPARE(rig.session->retryCount(), 0);
        QVERIFY(rig.session->stream().buffered().isEmpty());
    }

    void settersNotifyOnlyOnRealChange_data() {
        QTest::addColumn<QByteArray>("property");
        // Has to differ from the field's initial value, otherwise the second write would change
        // nothing and the expected signal would be missing.
        QTest::addColumn<QVariant>("other");
        QTest::newRow("maxToken") << QByteArray("maxToken") << QVariant(qint64(900));
        QTest::newRow("firstMessage") << QByteArray("firstMessage") << QVariant(false);
        QTest::newRow("loading") << QByteArray("loading") << QVariant(true);
        QTest::newRow("retryMessage") << QByteArray("retryMessage") << QVariant(true);
        QTest::newRow("retryUserMessage") << QByteArray("retryUserMessage") << QVariant("hi");
        QTest::newRow("hasFile") << QByteArray("hasFile") << QVariant(true);
    }
    void settersNotifyOnlyOnRealChange() {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, other);
        SessionRig rig;
        const QMetaObject* meta = rig.session->metaObject();
        // Works through the meta-object, so one body serves fields of different types. A row has
        // to name a property that is writable and has a notify signal.
        const QMetaProperty p = meta->property(meta->indexOfProperty(property));
        QVERIFY(p.isWritable() && p.hasNotifySignal());
        QSignalSpy spy(rig.session.get(), p.notifySignal());
        const QVariant initial = p.read(rig.session.get());

        // Three writes: the value it already has gives no signal, a new one gives the first, and
        // the same again leaves the count at 1.
        QVERIFY(p.write(rig.session.get(), initial));
        QCOMPARE(spy.count(), 0);
        QVERIFY(p.write(rig.session.get(), other));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(p.read(rig.session.get()), other);
        QVERIFY(p.write(rig.session.get(), other));
        QCOMPARE(spy.count(), 1);
    }

    // The message numbers of one exchange with a new chat and the next send.
    void exchangeWalkThrough_data() {
        QTest::addColumn<bool>("thinking");
        QTest::addColumn<qsizetype>("pieceSize");
        // The number the answer gets before the service renames it: 2 directly after the user
        // message, 3 when a summary has taken 2.
        QTest::addColumn<qint64>("answerNumber");
        QTest::newRow("answer only, whole") << false << qsizetype(0) << qint64(2);
        QTest::newRow("answer only, byte by byte") << false << qsizetype(1) << qint64(2);
        QTest::newRow("thinking first, 5-byte pieces") << true << qsizetype(5) << qint64(3);
        QTest::newRow("thinking first, byte by byte") << true << qsizetype(1) << qint64(3);
    }
    void exchangeWalkThrough() {
        QFETCH(bool, thinking);
        QFETCH(qsizetype, pieceSize);
        QFETCH(qint64, answerNumber);
        testsupport::DiagnosticsCapture quiet;
        SessionRig rig;
        ChatViewModel& s = *rig.session;

        rig.send(QStringLiteral("Hi"));
        QCOMPARE(testsupport::describeMessages(s), QStringList{"1 - user text 0 undated: Hi"});
        // Already the number the answer will get, although no message with it exists yet.
        QCOMPARE(s.currentMessageId(), 2);
        QVERIFY(s.responseWaiting());
        QVERIFY(s.messageWaiting());
        QVERIFY(!s.loadingThinking());

        // The first bytes end messageWaiting, whatever they hold. responseWaiting goes on until
        // something such as thinking or text arrives, and neither of these two events does that.
        rig.deliver(eventStream({R"({"chat_id": 900})", R"({"title": "Greeting"})"}), pieceSize);
        QVERIFY(!s.messageWaiting());
        QCOMPARE(testsupport::describeChat(s.chat()), "id=900 name=Greeting");
        QCOMPARE(s.chatTitle(), "Greeting");
        QVERIFY(s.chatInitialized());

        QStringList expected{"1 - user text 0 undated: Hi"};
        if (thinking) {
            rig.deliver(eventStream(thinkingPhase({"Plan"}, 4)), pieceSize);
            // The line reads: number 2, chat 900, written by "summary", type text, 4 seconds,
            // dated, text "Plan".
            expected << "2 900 summary text 4 dated: Plan";
            // The summary used up number 2, so the answer that follows is number 3.
            QCOMPARE(s.currentMessageId(), 3);
        }
        rig.deliver(eventStream({content("Hel"), content("lo!")}), pieceSize);
        expected << QStringLiteral("%1 900 assistant text 0 dated: Hello!").arg(answerNumber);
        QCOMPARE(testsupport::describeMessages(s), expected);
        QVERIFY(!s.responseWaiting());

        rig.deliver(eventStream({R"({"message_id": 5001})"}), pieceSize);
        // Replaces just the leading number: "2 900 assistant..." becomes "5001 900 assistant...".
        // The rest of the message must not change.
        expected.last().replace(0, QString::number(answerNumber).size(), "5001");
        QCOMPARE(testsupport::describeMessages(s), expected);
        QCOMPARE(s.currentMessageId(), 5001);
        QVERIFY(s.messageCompleted());
        QVERIFY(s.stream().buffered().isEmpty());

        // Sending counts on from the service's number: the user message becomes 5002, and 5003 is
        // kept for its answer.
        rig.send(QStringLiteral("More"));
        QCOMPARE(s.chat()->messages.last()->id(), 5002);
        QCOMPARE(s.currentMessageId(), 5003);
    }

    // Each row starts from a fresh session (after one send when `sent`) and compares the
    // whole state afterwards, so a missing and an extra effect both fail.
    void eventTable_data() {
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QStringList>("events");
        // Lists just the fields that differ from the state before the events. An empty map
        // therefore says that the events leave everything as it was, apart from the wait for the
        // first bytes.
        QTest::addColumn<QVariantMap>("changes");

        const QString user = "1 - user text 0 undated: Hi";
        const QStringList noEvents;

        QTest::newRow("chat_id numbers the chat")
            << true << QStringList{R"({"chat_id": 900})"}
            << QVariantMap{{"chat", "id=900 name=-"}, {"chatInitialized", true}};
        QTest::newRow("chat_id as text")
            << true << QStringList{R"({"chat_id": "42"})"}
            << QVariantMap{{"chat", "id=42 name=-"}, {"chatInitialized", true}};
        // The event is dropped as a whole: the chat is not marked as numbered either.
        QTest::newRow("chat_id that is no integer does nothing")
            << true << QStringList{R"({"chat_id": 4.5})"} << QVariantMap{};
        // thinkingNum and isThinkingContinue are missing from the list, so they must be back at 1
        // and false, although the phase had moved them to 2 and true. The total text and the
        // duration stay.
        QTest::newRow("chat_id restarts the step count and the summary")
            << true << thinkingPhase({"A"}, 2) + QStringList{R"({"chat_id": 7})"}
            << QVariantMap{{"chat", "id=7 name=-"},
                           {"chatInitialized", true},
                           {"messages", QStringList{user, "2 - summary text 2 dated: A"}},
                           {"currentMessageId", qint64(3)},
                           {"thinkingTotalMessage", "A"},
                           {"thinkingDuration", "2"},
                           {"responseWaiting", false}};
        // A name alone does not set chatInitialized; that takes a chat_id.
        QTest::newRow("title names the chat")
            << true << QStringList{R"({"title": "Trip"})"}
            << QVariantMap{{"chat", "id=- name=Trip"}, {"chatTitle", "Trip"}};
        QTest::newRow("title that is no text does nothing")
            << true << QStringList{R"({"title": 5})"} << QVariantMap{};
        // Nothing was sent, so the number is still 1 and the answer takes it.
        QTest::newRow("content before any send starts assistant message 1")
            << false << QStringList{content("x")}
            << QVariantMap{{"messages", QStringList{"1 - assistant text 0 dated: x"}}};
        QTest::newRow("two halves of a word make one message")
            << true << QStringList{content("Hel"), content("lo")}
            << QVariantMap{{"messages", QStringList{user, "2 - assistant text 0 dated: Hello"}},
                           {"responseWaiting", false}};
        // The 9 after the message number is the chat's number, which the message takes over
        // because chat_id came first.
        QTest::newRow("content carries the chat number")
            << true << QStringList{R"({"chat_id": 9})", content("a")}
            << QVariantMap{{"chat", "id=9 name=-"},
                           {"chatInitialized", true},
                           {"messages", QStringList{user, "2 9 assistant text 0 dated: a"}},
                           {"responseWaiting", false}};
        QTest::newRow("empty content is ignored")
            << true << QStringList{content("")} << QVariantMap{};
        QTest::newRow("content that is no text is ignored")
            << true << QStringList{R"({"content": 12})"} << QVariantMap{};
        // loadingThinking is not listed, so the content must have turned it off again.
        // thinkingStatus stays on, as no thinking_end arrived.
        QTest::newRow("content ends the thinking wait")
            << true << QStringList{R"({"thinking_start": 1})", content("c")}
            << QVariantMap{{"messages", QStringList{user, "2 - assistant text 0 dated: c"}},
                           {"responseWaiting", false},
                           {"thinkingStatus", true}};
        QTest::newRow("content ends the image wait")
            << true << QStringList{R"({"image_generate_start": 1})", content("c")}
            << QVariantMap{{"messages", QStringList{user, "2 - assistant text 0 dated: c"}},
                           {"responseWaiting", false}};
        QTest::newRow("sources end the thinking wait")
            << true << QStringList{R"({"thinking_start": 1})", R"({"sources": "s"})"}
            << QVariantMap{{"messages", QStringList{user, "2 - assistant text 0 dated: s"}},
                           {"responseWaiting", false},
                           {"thinkingStatus", true}};
        // responseWaiting is not listed and stays on from the send, although a message is now
        // visible. Content in its place would have ended it.
        QTest::newRow("sources grow the answer but keep the response wait")
            << true << QStringList{R"({"sources": "Sources; a.org"})"}
            << QVariantMap{
                   {"messages", QStringList{user, "2 - assistant text 0 dated: Sources; a.org"}}};
        QTest::newRow("sources after content join the same message")
            << true << QStringList{content("Text. "), R"({"sources": "S"})"}
            << QVariantMap{{"messages", QStringList{user, "2 - assistant text 0 dated: Text. S"}},
                           {"responseWaiting", false}};
        QTest::newRow("empty sources are ignored")
            << true << QStringList{R"({"sources": ""})"} << QVariantMap{};
        QTest::newRow("thinking start")
            << true << QStringList{R"({"thinking_start": true})"}
            << QVariantMap{
                   {"responseWaiting", false}, {"thinkingStatus", true}, {"loadingThinking", true}};
        // thinkingNum starts at 1 and goes up with each closed step that had text: 2 after A, 3
        // after B. The closed step's own text and status are empty and off again, hence not
        // listed.
        QTest::newRow("steps with text A and B")
            << true << QStringList{R"({"thinking_start": 1})",      R"({"thinking_part_start": 1})",
                                   R"({"thinking_summary": "A"})",  R"({"thinking_part_end": 1})",
                                   R"({"thinking_part_start": 1})", R"({"thinking_summary": "B"})",
                                   R"({"thinking_part_end": 1})"}
            << QVariantMap{{"responseWaiting", false},
                           {"thinkingStatus", true},
                           {"loadingThinking", true},
                           {"thinkingTotalMessage", "A" + sep + "B"},
                           {"thinkingNum", qint64(3)}};
        // The second step had no text, so it adds neither a separator nor a count: thinkingNum
        // stays at 2.
        QTest::newRow("a step without text adds nothing")
            << true << QStringList{R"({"thinking_start": 1})",      R"({"thinking_part_start": 1})",
                                   R"({"thinking_summary": "A"})",  R"({"thinking_part_end": 1})",
                                   R"({"thinking_part_start": 1})", R"({"thinking_part_end": 1})"}
            << QVariantMap{{"responseWaiting", false},
                           {"thinkingStatus", true},
                           {"loadingThinking", true},
                           {"thinkingTotalMessage", "A"},
                           {"thinkingNum", qint64(2)}};
        // "Fi", an empty piece and "rst" join to "First". The step is still open, so the total
        // stays empty and the count stays at 1.
        QTest::newRow("reasoning pieces of an open step")
            << true
            << QStringList{R"({"thinking_part_start": 1})", R"({"thinking_summary": "Fi"})",
                           R"({"thinking_summary": ""})", R"({"thinking_summary": "rst"})"}
            << QVariantMap{{"thinkingPartStatus", true}, {"thinkingMessage", "First"}};
        // Only the stored summary is trimmed: the running total keeps the blanks and the line
        // break. The summary takes number 2 and moves the current number on to 3.
        QTest::newRow("thinking phase adds a trimmed summary")
            << true << thinkingPhase({"  A\\n"}, 12)
            << QVariantMap{{"messages", QStringList{user, "2 - summary text 12 dated: A"}},
                           {"currentMessageId", qint64(3)},
                           {"isThinkingContinue", true},
                           {"responseWaiting", false},
                           {"thinkingTotalMessage", "  A\n"},
                           {"thinkingNum", qint64(2)},
                           {"thinkingDuration", "12"}};
        QTest::newRow("thinking phase without text still adds a summary")
            << true << thinkingPhase({}, 1)
            << QVariantMap{{"messages", QStringList{user, "2 - summary text 1 dated"}},
                           {"currentMessageId", qint64(3)},
                           {"isThinkingContinue", true},
                           {"responseWaiting", false},
                           {"thinkingDuration", "1"}};
        // The second phase extends summary 2 and replaces its 3 seconds by 7. The total starts
        // anew with each phase and holds just B and C, while the step count runs on: 1 + 1 + 2 =
        // 4.
        QTest::newRow("two thinking phases make one summary")
            << true << thinkingPhase({"A"}, 3) + thinkingPhase({"B", "C"}, 7)
            << QVariantMap{{"messages", QStringList{user, "2 - summary text 7 dated: A" + sep +
                                                              "B" + sep + "C"}},
                           {"currentMessageId", qint64(3)},
                           {"isThinkingContinue", true},
                           {"responseWaiting", false},
                           {"thinkingTotalMessage", "B" + sep + "C"},
                           {"thinkingNum", qint64(4)},
                           {"thinkingDuration", "7"}};
        // The summary keeps its text and its 3 seconds, but the published duration is the 9 of the
        // later phase. The total is not listed, so it must be empty again.
        QTest::newRow("a second phase without text changes no summary")
            << true << thinkingPhase({"A"}, 3) + thinkingPhase({}, 9)
            << QVariantMap{{"messages", QStringList{user, "2 - summary text 3 dated: A"}},
                           {"currentMessageId", qint64(3)},
                           {"isThinkingContinue", true},
                           {"responseWaiting", false},
                           {"thinkingNum", qint64(2)},
                           {"thinkingDuration", "9"}};
        QTest::newRow("thinking then the answer")
            << true << thinkingPhase({"A"}, 3) + QStringList{content("Yes")}
            << QVariantMap{{"messages", QStringList{user, "2 - summary text 3 dated: A",
                                                    "3 - assistant text 0 dated: Yes"}},
                           {"currentMessageId", qint64(3)},
                           {"isThinkingContinue", true},
                           {"responseWaiting", false},
                           {"thinkingTotalMessage", "A"},
                           {"thinkingNum", qint64(2)},
                           {"thinkingDuration", "3"}};
        // The answer goes from 3 to 40, and that becomes the current number. The new summary takes
        // the current number, so two messages hold 40, and then moves it on to 41.
        QTest::newRow("a finished answer lets the next phase start a new summary")
            << true
            << thinkingPhase({"A"}, 3) + QStringList{content("Yes"), R"({"message_id": 40})"} +
                   thinkingPhase({"B"}, 5)
            << QVariantMap{{"messages", QStringList{user, "2 - summary text 3 dated: A",
                                                    "40 - assistant text 0 dated: Yes",
                                                    "40 - summary text 5 dated: B"}},
                           {"currentMessageId", qint64(41)},
                           {"isThinkingContinue", true},
                           {"messageCompleted", true},
                           {"responseWaiting", false},
                           {"thinkingTotalMessage", "B"},
                           {"thinkingNum", qint64(3)},
                           {"thinkingDuration", "5"}};
        // The text is read as an integer and written out again, which drops the plus sign: "+8"
        // becomes "8".
        QTest::newRow("thinking duration as text")
            << true << QStringList{R"({"thinking_duration": "+8"})"}
            << QVariantMap{{"thinkingDuration", "8"}};
        QTest::newRow("web search start")
            << true << QStringList{R"({"web_search_start": 1})"}
            << QVariantMap{{"loadingSearch", true}, {"responseWaiting", false}};
        // loadingSearch is not listed, so the end must have turned it off. The wait for the
        // response does not come back.
        QTest::newRow("web search end")
            << true << QStringList{R"({"web_search_start": 1})", R"({"web_search_end": 1})"}
            << QVariantMap{{"responseWaiting", false}};
        QTest::newRow("image generation start")
            << true << QStringList{R"({"image_generate_start": 1})"}
            << QVariantMap{{"loadingImage", true}, {"responseWaiting", false}};
        // The picture takes over from the thinking view: loadingThinking is off again, while
        // thinkingStatus waits for its own end event.
        QTest::newRow("image generation start ends the thinking wait")
            << true << QStringList{R"({"thinking_start": 1})", R"({"image_generate_start": 1})"}
            << QVariantMap{
                   {"loadingImage", true}, {"responseWaiting", false}, {"thinkingStatus", true}};
        // The partial picture changes nothing. The end adds the message as number 2, turns
        // loadingImage off and moves the current number to 3.
        QTest::newRow("image answer")
            << true
            << QStringList{R"({"image_generate_start": 1})", R"({"image_generation_part": "x"})",
                           R"({"image_generate_end": "aW1n"})"}
            << QVariantMap{
                   {"messages", QStringList{user, "2 - assistant image 0 dated image=aW1n"}},
                   {"currentMessageId", qint64(3)},
                   {"responseWaiting", false}};
        QTest::newRow("image address")
            << true << QStringList{"{\"url\": \"https://img.example/1.png\"}"}
            << QVariantMap{
                   {"messages",
                    QStringList{user,
                                "2 - assistant image 0 dated image=https://img.example/1.png"}},
                   {"currentMessageId", qint64(3)},
                   {"responseWaiting", false}};
        QTest::newRow("image that is no text does nothing")
            << true << QStringList{R"({"image_generate_end": null})"} << QVariantMap{};
        // The picture moved the current number on to 3, and no message has that number, so there
        // is nothing to rename.
        QTest::newRow("message_id after an image-only answer does nothing")
            << true << QStringList{R"({"url": "u"})", R"({"message_id": 77})"}
            << QVariantMap{{"messages", QStringList{user, "2 - assistant image 0 dated image=u"}},
                           {"currentMessageId", qint64(3)},
                           {"responseWaiting", false}};
        // The id may come as text. The current number becomes 5001 itself, not the one after it; a
        // later send or picture moves it on.
        QTest::newRow("message_id renumbers the answer")
            << true << QStringList{content("Hi!"), R"({"message_id": "5001"})"}
            << QVariantMap{{"messages", QStringList{user, "5001 - assistant text 0 dated: Hi!"}},
                           {"currentMessageId", qint64(5001)},
                           {"messageCompleted", true},
                           {"responseWaiting", false}};
        // The number 2 is reserved for the answer but not used yet, so the event finds no message.
        QTest::newRow("message_id before any answer does nothing")
            << true << QStringList{R"({"message_id": 3})"} << QVariantMap{};
        QTest::newRow("finish_reason length")
            << true << QStringList{R"({"finish_reason": "length"})"}
            << QVariantMap{{"continueGenerating", true}};
        QTest::newRow("finish_reason stop")
            << true << QStringList{R"({"finish_reason": "stop"})"} << QVariantMap{};
        // A later reason does not take the offer to continue back.
        QTest::newRow("length stays across later reasons")
            << true << QStringList{R"({"finish_reason": "length"})", R"({"finish_reason": "stop"})"}
            << QVariantMap{{"continueGenerating", true}};
        // Nothing else is listed, so an error event by itself leaves the response wait on.
        QTest::newRow("error event")
            << true << QStringList{R"({"error": "boom"})"} << QVariantMap{{"error", true}};
        // Covers three ways to have no effect: an event kind that is ignored, a line that is not
        // JSON and an object without any key.
        QTest::newRow("kinds without effect")
            << true
            << QStringList{R"({"summary_message_id": 4})", R"({"image_generation_part": 1})",
                           R"({"something_new": 1})", "[DONE]", "{}"}
            << QVariantMap{};
    }
    void eventTable() {
        QFETCH(bool, sent);
        QFETCH(QStringList, events);
        QFETCH(QVariantMap, changes);
        // Every cut gets a rig of its own, as the events change the session for good.
        for (const qsizetype pieceSize : pieceSizes) {
            testsupport::DiagnosticsCapture quiet;
            SessionRig rig;
            if (sent)
                rig.send(QStringLiteral("Hi"));
            // The first bytes of the answer end the wait for it.
            QVariantMap expected =
                testsupport::withChanges(testsupport::snapshot(*rig.session), changes);
            // Put in after the row's changes because it holds for every row, even one whose events
            // do nothing. Without a send the flag was off already.
            expected.insert("messageWaiting", false);

            rig.deliver(eventStream(events), pieceSize);
            const QVariantMap actual = testsupport::snapshot(*rig.session);
            QVERIFY2(actual == expected,
                     qPrintable(QStringLiteral("pieces of %1:\n%2")
                                    .arg(pieceSize)
                                    .arg(testsupport::differences(actual, expected))));
        }
    }

    // An event's changes are announced once each, and only once the whole event applied, so
    // no observer reads half of it; the rows are those of the event table.
    void eachEventAnnouncesItsChangesOnceWhole_data() { eventTable_data(); }
    // Calls answerLine() directly instead of going through the stream, so that each event can be
    // watched on its own.
    void eachEventAnnouncesItsChangesOnceWhole() {
        QFETCH(bool, sent);
        QFETCH(QStringList, events);
        testsupport::DiagnosticsCapture quiet;
        SessionRig rig;
        ChatViewModel& s = *rig.session;
        if (sent)
            rig.send(QStringLiteral("Hi"));
        // Turned on so that an event which ends the loading view makes a visible change. With the
        // initial false, a missing announcement would go unnoticed.
        s.setLoading(true);
        for (const QString& event : events) {
            const QVariantMap before = testsupport::snapshot(s);
            // A new listener for every event. It goes away at the end of the round, so its lists
            // hold just what this event announced.
            Announcements heard(s);
            s.answerLine("data: " + event);
            const QVariantMap after = testsupport::snapshot(s);

            // The chat's messages are part of the published chat.
            QStringList changed;
            for (auto it = after.cbegin(); it != after.cend(); ++it)
                if (it.value() != before.value(it.key()))
                    changed << (it.key() == "messages" ? QStringLiteral("chat") : it.key());
            // A new message can change both the "chat" and the "messages" entries, which are one
            // announcement.
            changed.removeDuplicates();
            // Snapshot entries that are no property of the session have no notify signal, so
            // nothing can be expected of them.
            changed.removeIf([&](const QString& name) {
                return s.metaObject()->indexOfProperty(name.toLatin1()) < 0;
            });
            QStringList announced;
            for (qsizetype i = 0; i < heard.names.size(); ++i)
                if (before.contains(heard.names.at(i))) {
                    announced << heard.names.at(i);
                    // The state seen at each announcement must already be the final one. A field
                    // set after a signal went out would make the two differ.
                    QVERIFY2(
                        heard.states.at(i) == after,
                        qPrintable(QStringLiteral("%1 announced during %2:\n%3")
                                       .arg(heard.names.at(i), event,
                                            testsupport::differences(heard.states.at(i), after))));
                }
            announced.sort();
            changed.sort();
            // The announced names keep their duplicates, so a field announced twice fails here
            // just as one that was left out.
            QCOMPARE(announced, changed);
        }
    }

    void lineDiagnostics() {
        testsupport::DiagnosticsCapture capture;
        SessionRig rig;
        rig.session->answerLine(R"(data: {"brand_new": 1})");
        rig.session->answerLine("data: [DONE]");
        const QStringList lines = capture.lines();
        // Two calls, three lines: the unknown event logs one, and the line that is not JSON logs
        // the parser's error and then the line itself.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], R"(Unknown SSE event: data: {"brand_new": 1})");
        QVERIFY(lines[1].startsWith("SSEEvent parse error: "));
        QCOMPARE(lines[2], "Failed to parse SSE line: data: [DONE]");
    }

    // Before the queued construction task has run there is no chat.
    void eventsWithoutChat_data() {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QVariantMap>("changes");
        // The wait ends even though there is no chat to take the text, which is then lost.
        QTest::newRow("content") << QStringList{content("x")}
                                 << QVariantMap{{"responseWaiting", false}};
        QTest::newRow("sources") << QStringList{R"({"sources": "S"})"} << QVariantMap{};
        QTest::newRow("title still sets the title")
            << QStringList{R"({"title": "T"})"} << QVariantMap{{"chatTitle", "T"}};
        QTest::newRow("chat_id still marks the chat numbered")
            << QStringList{R"({"chat_id": 5})"} << QVariantMap{{"chatInitialized", true}};
        QTest::newRow("message_id") << QStringList{R"({"message_id": 5})"} << QVariantMap{};
        // Without a chat no summary is made, so loadingThinking stays on and the number does not
        // move; thinking_end just turns thinkingStatus off again.
        QTest::newRow("thinking_end clears only the status")
            << QStringList{R"({"thinking_start": 1})", R"({"thinking_end": 1})"}
            << QVariantMap{{"responseWaiting", false}, {"loadingThinking", true}};
        // The number goes from 1 to 2 although no message was stored.
        QTest::newRow("image still advances the number")
            << QStringList{R"({"url": "u"})"}
            << QVariantMap{{"currentMessageId", qint64(2)}, {"responseWaiting", false}};
    }
    void eventsWithoutChat() {
        QFETCH(QStringList, events);
        QFETCH(QVariantMap, changes);
        // The clock is not advanced or drained in this test, so the task that makes the chat stays
        // queued.
        testsupport::VirtualClock clock;
        ChatViewModel session(std::make_unique<testsupport::ScriptedPathMonitor>());
        // Turns both waits on, so that an event which ends one shows as a change. messageWaiting
        // stays on in every row, because answerLine() bypasses the stream, whose first bytes would
        // end it.
        session.beginAwaitingResponse(0, true);
        const QVariantMap expected =
            testsupport::withChanges(testsupport::snapshot(session), changes);

        for (const QString& event : events)
            session.answerLine("data: " + event);

        const QVariantMap actual = testsupport::snapshot(session);
        QVERIFY2(actual == expected, qPrintable(testsupport::differences(actual, expected)));
    }

    void plainTextFallback_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("messages");
        // A plain error body: without "data:" in front it is no event line, so it is shown as
        // text.
        const QString body = R"({"detail":"Not authenticated"})";
        QTest::newRow("no answer yet: a new undated message")
            << QStringList{}
            << QStringList{"1 - user text 0 undated: Hi", "2 - assistant text 0 undated: " + body};
        // The picture took 30 and moved the number on to 31, so the plain text becomes a message
        // of its own instead of being added to the finished answer.
        QTest::newRow("after earlier answers: a message of its own")
            << QStringList{content("A"), R"({"message_id": 30})", R"({"url": "u"})"}
            << QStringList{"1 - user text 0 undated: Hi", "30 - assistant text 0 dated: A",
                           "30 - assistant image 0 dated image=u",
                           "31 - assistant text 0 undated: " + body};
    }
    void plainTextFallback() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, messages);
        testsupport::DiagnosticsCapture quiet;
        SessionRig rig;
        rig.send("Hi");
        rig.deliver(eventStream(before));
        // Neither piece ends its line. Both are expected in one message, and nothing may be left
        // in the buffer.
        rig.session->stream().receiveStreamData(R"({"detail":)");
        rig.session->stream().receiveStreamData(R"("Not authenticated"})");
        rig.clock.drain();
        QCOMPARE(testsupport::describeMessages(*rig.session), messages);
        QVERIFY(rig.session->stream().buffered().isEmpty());
    }

    void plainTextWithoutChat() {
        testsupport::DiagnosticsCapture capture;
        testsupport::VirtualClock clock;
        ChatViewModel session(std::make_unique<testsupport::ScriptedPathMonitor>());
        const QVariantMap before = testsupport::snapshot(session);
        // Called before the queued task has made a chat: one line is logged and not a single field
        // changes, the current number included.
        session.appendToLastMessage("text", "assistant");
        QCOMPARE(capture.lines(), QStringList{"Chat object is nil."});
        QCOMPARE(testsupport::snapshot(session), before);
    }

    void completeRequest_data() {
        QTest::addColumn<Error>("error");
        QTest::addColumn<bool>("retryBefore");
        QTest::addColumn<QVariantMap>("changes");
        // A code means something only together with its domain: the rows use -1009 in both, and it
        // counts as offline just in the first. Code -999 means cancelled in either.
        const QString url = platform::urlLoadingErrorDomain();
        const QString qt = platform::qtNetworkErrorDomain();
        const QVariantMap ended{{"retryMessage", false}};
        const QVariantMap retry{{"retryMessage", true}, {"messageWaiting", false}};
        // The loading view and the wait for the image end as well, since no answer will come to
        // end them. responseWaiting is not listed and stays on.
        const QVariantMap failed{{"retryMessage", false},
                                 {"error", true},
                                 {"loading", false},
                                 {"loadingImage", false},
                                 {"messageWaiting", false}};
        // Only the start of an image arrived: nothing to read, so the waiting ends too.
        QVariantMap unanswered = ended;
        unanswered.insert({{"messageWaiting", false}, {"responseWaiting", false}});
        QTest::newRow("no error, nothing shown") << Error() << true << unanswered;
        QTest::newRow("cancelled")
            << Error(platform::TransportError{url, -999, "c"}) << true << ended;
        QTest::newRow("cancelled, other domain")
            << Error(platform::TransportError{qt, -999, "c"}) << true << ended;
        // Starts with retryMessage off, so that turning it on shows. The rows that must turn it
        // off start with it on.
        QTest::newRow("offline") << Error(platform::TransportError{url, -1009, "o"}) << false
                                 << retry;
        QTest::newRow("timed out")
            << Error(platform::TransportError{url, -1001, "t"}) << false << retry;
        QTest::newRow("offline code, other domain")
            << Error(platform::TransportError{qt, -1009, "o"}) << true << failed;
        QTest::newRow("connection refused")
            << Error(platform::TransportError{qt, 1, "refused"}) << true << failed;
        QTest::newRow("other loading error")
            << Error(platform::TransportError{url, -1004, "x"}) << true << failed;
    }
    void completeRequest() {
        QFETCH(Error, error);
        QFETCH(bool, retryBefore);
        QFETCH(QVariantMap, changes);
        testsupport::DiagnosticsCapture quiet;
        SessionRig rig;
        ChatViewModel& s = *rig.session;
        rig.send("Hi");
        rig.deliver(eventStream({R"({"image_generate_start": 1})"}));
        // The image event has ended the waits, so they are turned on again here. loadingImage
        // stays on from the event, which gives a failure something to clear.
        s.beginAwaitingResponse(0, true);
        s.setLoading(true);
        s.setRetryMessage(retryBefore);
        const QVariantMap before = testsupport::snapshot(s);

        s.stream().completeRequest(error);
        // The end is only queued by the call. The state must not change before the queue runs.
        QCOMPARE(testsupport::snapshot(s), before);
        rig.clock.drain();
        const QVariantMap expected = testsupport::withChanges(before, changes);
        const QVariantMap actual = testsupport::snapshot(s);
        QVERIFY2(actual == expected, qPrintable(testsupport::differences(actual, expected)));
    }

    // Megabytes delivered at once are cut a piece per pass of the main queue, in order, and
    // the transport's end waits until every line they hold is applied.
    void largeDeliveryEndsAfterAllItsLines() {
        testsupport::DiagnosticsCapture quiet;
        SessionRig rig;
        ChatViewModel& s = *rig.session;
        rig.send("Hi");
        QStringList events;
        QString expected;
        for (int i = 0; i < 30000; ++i) {
            events << content(QStringLiteral("%1 ").arg(i));
            expected += QStringLiteral("%1 ").arg(i);
        }
        // The message_id closes the answer, so the request can count as answered at its end.
        const QByteArray bytes = eventStream(events << R"({"message_id": 8})");
        // Several of the pieces cut per pass (256 KiB).
        QVERIFY(bytes.size() > 3 * 256 * 1024);
        QString shownAtEnd;
        // Copies the text at the moment the end is announced. Looking after the drain would not
        // show whether the end had overtaken some lines.
        connect(&s, &ChatViewModel::requestEnded, this,
                [&] { shownAtEnd = s.chat()->messages.last()->message(); });

        // Half of the bytes is no line boundary by design, so a line cut here must be joined
        // again. The end is also reported before the queue has run even once.
        s.stream().receiveStreamData(bytes.first(bytes.size() / 2));
        s.stream().receiveStreamData(bytes.sliced(bytes.size() / 2));
        s.stream().completeRequest(std::nullopt);
        rig.clock.drain();
        QCOMPARE(shownAtEnd, expected);
        QVERIFY(s.lastEnding() == ChatViewModel::Ending::Answered);
    }

    void resetChat_data() {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("awaitThinking");
        // Names that must be on before the reset. The first list has to survive it and the second
        // has to be cleared; without this a row could pass on fields that were off all along.
        QTest::addColumn<QStringList>("keptTrue");
        QTest::addColumn<QStringList>("clearedTrue");
        // First a complete answer with an error and a length limit, then a second phase, then one
        // that stays open, so that fields from finished and from running work are on together.
        QTest::newRow("an answer in every phase")
            << QStringList{R"({"chat_id": 3})", R"({"title": "T"})"} + thinkingPhase({"A"}, 2) +
                   QStringList{content("x"), R"({"message_id": 9})", R"({"error": 1})",
                               R"({"finish_reason": "length"})"} +
                   thinkingPhase({"B"}, 4) +
                   QStringList{R"({"thinking_start": 1})", R"({"thinking_part_start": 1})",
                               R"({"thinking_summary": "C"})", R"({"web_search_start": 1})",
                               R"({"image_generate_start": 1})"}
            << false << QStringList{"analysisFinished", "hasFile"}
            << QStringList{"error", "thinkingStatus", "thinkingPartStatus", "messageCompleted",
                           "isThinkingContinue"};
        QTest::newRow("waiting for the thinking")
            << QStringList{R"({"thinking_start": 1})", R"({"thinking_part_start": 1})",
                           R"({"thinking_summary": "B"})"}
            << true << QStringList{}
            << QStringList{"messageWaiting", "thinkingStatus", "thinkingPartStatus"};
    }
    void resetChat() {
        QFETCH(QStringList, events);
        QFETCH(bool, awaitThinking);
        QFETCH(QStringList, keptTrue);
        QFETCH(QStringList, clearedTrue);
        testsupport::DiagnosticsCapture quiet;
        SessionRig rig;
        ChatViewModel& s = *rig.session;
        rig.send("Hi");
        rig.deliver(eventStream(events));
        s.setHasFile(true);
        // The content event planned the file check for one second later, and by then there is a
        // file: this turns analysisFinished on in the first row.
        rig.clock.advance(1.0);
        // A line without its end stays in the buffer, which gives reset() something to drop.
        rig.session->stream().receiveStreamData("data: {\"content\": \"unfinished");
        rig.clock.drain();
        // Comes after the drain, because the bytes above would otherwise end messageWaiting again.
        if (awaitThinking)
            s.beginAwaitingResponse(1, false);
        s.setLoading(true);
        QVERIFY(!s.stream().buffered().isEmpty());
        const QVariantMap before = testsupport::snapshot(s);
        for (const QString& name : keptTrue + clearedTrue)
            QVERIFY2(before.value(name).toBool(), qPrintable(name));
        QCOMPARE(before.value("retryUserMessage"), "Hi");

        s.reset();
        // What is not listed must keep its value: hasFile, analysisFinished and maxToken among
        // others.
        const QVariantMap expected =
            testsupport::withChanges(before, {{"chat", "id=- name=-"},
                                              {"messages", QStringList()},
                                              {"currentMessageId", qint64(1)},
                                              {"chatTitle", "Parlova AI"},
                                              {"continueGenerating", false},
                                              {"loading", false},
                                              {"loadingImage", false},
                                              {"loadingSearch", false},
                                              {"loadingThinking", false},
                                              {"thinkingMessage", ""},
                                              {"thinkingTotalMessage", ""},
                                              {"thinkingDuration", ""},
                                              {"responseWaiting", false},
                                              {"chatInitialized", false},
                                              {"firstMessage", true},
                                              // Nothing of the request of the chat left.
                                              {"error", false},
                                              {"messageWaiting", false},
                                              {"retryMessage", false},
                                              {"retryUserMessage", ""},
                                              {"thinkingStatus", false},
                                              {"thinkingPartStatus", false},
                                              {"thinkingNum", qint64(1)},
                                              {"messageCompleted", false},
                                              {"isThinkingContinue", false}});
        const QVariantMap actual = testsupport::snapshot(s);
        QVERIFY2(actual == expected, qPrintable(testsupport::differences(actual, expected)));
        QVERIFY(s.stream().buffered().isEmpty());
    }

    void resetWhileAnswerStreams() {
        testsupport::DiagnosticsCapture quiet;
        SessionRig rig;
        ChatViewModel& s = *rig.session;
        rig.send("Hi");
        rig.deliver(eventStream({R"({"chat_id": 3})", content("Part")}), 3);
        s.reset();
        // The request keeps delivering into the new chat.
        rig.deliver(eventStream({R"({"message_id": 12})", content("rest")}), 3);
        // The new chat has no message with the current number 1, so the message_id is ignored. The
        // later text starts message 1 there, and "Part" is gone with the old chat.
        QCOMPARE(testsupport::describeMessages(s), QStringList{"1 - assistant text 0 dated: rest"});
        QVERIFY(!s.messageCompleted());
        QCOMPARE(s.currentMessageId(), 1);
    }

    void analysisCheckOneSecondLater_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("fileAtEvent");
        // Whether a file is attached counts at the time of the check, not of the event. The two
        // rows in which the file comes or goes in between tell these apart.
        QTest::addColumn<bool>("fileAtCheck");
        QTest::addColumn<bool>("finished");
        QTest::newRow("content with a file") << content("a") << true << true << true;
        QTest::newRow("sources with a file") << R"({"sources": "s"})" << true << true << true;
        QTest::newRow("without a file") << content("a") << false << false << false;
        QTest::newRow("file attached before the check") << content("a") << false << true << true;
        QTest::newRow("file gone before the check") << content("a") << true << false << false;
        // Empty content is ignored as an event, so it plans no check even with a file attached.
        QTest::newRow("empty content schedules nothing") << content("") << true << true << false;
    }
    void analysisCheckOneSecondLater() {
        QFETCH(QString, event);
        QFETCH(bool, fileAtEvent);
        QFETCH(bool, fileAtCheck);
        QFETCH(bool, finished);
        testsupport::DiagnosticsCapture quiet;
        SessionRig rig;
        rig.session->setHasFile(fileAtEvent);
        rig.deliver(eventStream({event}));
        rig.clock.advance(0.999);
        // Changes the file 0.001 s before the check is due, and the flag must still be off by
        // then.
        rig.session->setHasFile(fileAtCheck);
        QVERIFY(!rig.session->analysisFinished());
        rig.clock.advance(0.001);
        QCOMPARE(rig.session->analysisFinished(), finished);
    }

    void checkStillFetchingWithoutRequest() {
        SessionRig rig;
        // No request was started, so there is nothing to report as still being fetched.
        rig.session->stream().checkStillFetching();
        QVERIFY(!rig.session->isFetching());
    }

    void beginAwaitingResponse_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<qint64>("thinking");
        QTest::addColumn<bool>("suppress");
        QTest::addColumn<bool>("loadingThinking");
        // loadingThinking comes on in just one row: thinking is 1, not suppressed, and neither
        // loading nor a search is running. The rows after that one each break one of these
        // conditions.
        QTest::newRow("as the screen calls it")
            << QStringList{} << false << qint64(0) << true << false;
        QTest::newRow("thinking asked for") << QStringList{} << false << qint64(1) << false << true;
        QTest::newRow("thinking suppressed")
            << QStringList{} << false << qint64(1) << true << false;
        QTest::newRow("while loading") << QStringList{} << true << qint64(1) << false << false;
        QTest::newRow("while searching")
            << QStringList{R"({"web_search_start": 1})"} << false << qint64(1) << false << false;
        // A call without thinking turns off a flag that is already on; it does not merely leave it
        // alone.
        QTest::newRow("clears an earlier thinking wait")
            << QStringList{R"({"thinking_start": 1})"} << false << qint64(0) << true << false;
    }
    void beginAwaitingResponse() {
        QFETCH(QStringList, before);
        QFETCH(bool, loading);
        QFETCH(qint64, thinking);
        QFETCH(bool, suppress);
        QFETCH(bool, loadingThinking);
        testsupport::DiagnosticsCapture quiet;
        SessionRig rig;
        rig.deliver(eventStream(before));
        rig.session->setLoading(loading);
        rig.session->beginAwaitingResponse(thinking, suppress);
        // Both waits start in every row, whatever becomes of the thinking.
        QVERIFY(rig.session->responseWaiting());
        QVERIFY(rig.session->messageWaiting());
        QCOMPARE(rig.session->loadingThinking(), loadingThinking);
    }

    void firstBytesEndTheWaitOnTheMainQueue() {
        testsupport::DiagnosticsCapture quiet;
        SessionRig rig;
        rig.send("Hi");
        QSignalSpy waiting(rig.session.get(), &ChatViewModel::messageWaitingChanged);
        // Two bytes are no complete line but are enough to end the wait, though not before the
        // queue has run.
        rig.session->stream().receiveStreamData("da");
        QVERIFY(rig.session->messageWaiting());
        rig.clock.drain();
        QVERIFY(!rig.session->messageWaiting());
        // Completes the line begun with "da". The wait is over already, so no second signal may
        // follow.
        rig.deliver("ta: {}\n");
        QCOMPARE(waiting.count(), 1);

        // Bytes that arrive while nothing is awaited leave the next wait alone.
        rig.session->stream().receiveStreamData("data: {}\n");
        rig.session->beginAwaitingResponse(0, true);
        rig.clock.drain();
        QVERIFY(rig.session->messageWaiting());
    }

    void connectivityUpdatesGoThroughTheMainQueue() {
        SessionRig rig;
        QSignalSpy changes(rig.session.get(), &ChatViewModel::internetConnectionChanged);
        // Reports from another thread, as a system monitor may. The join makes sure that the
        // report has been made before the next check, which must still see the old value.
        std::thread monitorQueue([&] { rig.monitor->report(false); });
        monitorQueue.join();
        QVERIFY(rig.session->internetConnection());
        rig.clock.drain();
        QVERIFY(!rig.session->internetConnection());
        // Reports the same state again: the value does not change, so the count stays at 1.
        rig.monitor->report(false);
        rig.clock.drain();
        QCOMPARE(changes.count(), 1);

        // What the screen makes of it at the next send.
        rig.send("Hi");
        QVERIFY(rig.session->retryMessage());
        rig.monitor->report(true);
        rig.clock.drain();
        QVERIFY(rig.session->internetConnection());
    }

    void systemMonitorAssumesSatisfiedWithoutBackend() {
        QList<bool> reports;
        const std::unique_ptr<platform::PathMonitor> monitor = platform::systemPathMonitor();
        // The first report is expected during start() itself, since the list is read without
        // running an event loop in between.
        monitor->start([&](bool satisfied) { reports << satisfied; });
        // Depends on the machine: with a backend, everything but Disconnected counts as connected,
        // an unknown state included. Without one, a connection is assumed.
        if (const QNetworkInformation* info = QNetworkInformation::instance())
            QCOMPARE(reports, QList<bool>{info->reachability() !=
                                          QNetworkInformation::Reachability::Disconnected});
        else
            QCOMPARE(reports, QList<bool>{true});
    }

    // A streamed piece tells the views about its own row only.
    void listModelUpdatesOneRow() {
        testsupport::DiagnosticsCapture quiet;
        SessionRig rig;
        ChatViewModel& s = *rig.session;
        ChatMessagesModel* model = s.messages();
        rig.send("Hi");
        // Finishes the first answer under number 2, so the next send gets 3 and its answer 4, in
        // the fourth row of the list.
        rig.deliver(eventStream({content("A"), R"({"message_id": 2})"}));
        rig.send("Again");
        QCOMPARE(model->rowCount(), 3);

        // The spies start after the preparation, so their counts cover just the deliveries below.
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy chatChanged(&s, &ChatViewModel::chatChanged);
        rig.deliver(eventStream({content("B")}));
        // The first piece of a new answer adds row 3. Later pieces may only change it.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 3);
        // The text changes row 3 once, and the title touches no row. Both tell of a changed chat,
        // which makes three with the first piece.
        rig.deliver(eventStream({content("C"), R"({"title": "T"})"}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 3);
        QCOMPARE(changed.at(0).at(1).value<QModelIndex>().row(), 3);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(chatChanged.count(), 3);

        const QModelIndex row = model->index(3);
        QCOMPARE(model->data(row, ChatMessagesModel::TextRole), "BC");
        QCOMPARE(model->data(row, ChatMessagesModel::WriterRole), "assistant");
        QCOMPARE(model->data(row, ChatMessagesModel::TypeRole), "text");
        QCOMPARE(model->data(row, ChatMessagesModel::MessageIdRole), qint64(4));
        // A text message has no picture data, which reads as an invalid QVariant and not as an
        // empty string.
        QVERIFY(!model->data(row, ChatMessagesModel::ImageDataRole).isValid());
        QCOMPARE(model->data(model->index(1), ChatMessagesModel::MessageIdRole), qint64(2));
        QCOMPARE(model->roleNames().value(ChatMessagesModel::TextRole), "text");

        rig.deliver(eventStream({R"({"url": "pic"})"}));
        QCOMPARE(model->data(model->index(4), ChatMessagesModel::ImageDataRole), "pic");

        s.reset();
        // Emptying the list is told as one reset of the model.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model->rowCount(), 0);
    }

    // An image message is handed to the views to load its picture; the picture, or why it
    // cannot be shown, reaches the list through the message's row. A message of a chat that
    // was cleared meanwhile changes no row of the new one.
    void pictureOfAnImageMessageReachesItsRow_data() {
        QTest::addColumn<QString>("event");
        QTest::newRow("generated") << R"({"image_generate_end": "aW1n"})";
        QTest::newRow("address") << R"({"url": "https://img.example/1.png"})";
    }
    void pictureOfAnImageMessageReachesItsRow() {
        QFETCH(QString, event);
        SessionRig rig;
        ChatViewModel& s = *rig.session;
        ChatMessagesModel* model = s.messages();
        QSignalSpy added(&s, &ChatViewModel::imageMessageAdded);
        rig.send("Draw");
        rig.deliver(eventStream({R"({"image_generate_start": 1})", event}));
        QCOMPARE(added.count(), 1);
        // The signal hands over the message itself, the same object the chat holds. What a view
        // sets on it therefore reaches the list.
        const auto message = added.at(0).at(0).value<chat::MessagePtr>();
        QCOMPARE(message.get(), s.chat()->messages.last().get());
        const QModelIndex row = model->index(1);
        QVERIFY(!model->data(row, ChatMessagesModel::ImageRole).isValid());
        QCOMPARE(model->data(row, ChatMessagesModel::ImageErrorRole), QString());

        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        // A QSize takes the place of a picture. The model hands on whatever QVariant the message
        // holds, so the test needs no GUI type.
        message->setImage(QVariant::fromValue(QSize(3, 2)));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(model->data(row, ChatMessagesModel::ImageRole), QVariant::fromValue(QSize(3, 2)));
        message->setImageError("Not a picture");
        QCOMPARE(changed.count(), 2);
        QCOMPARE(model->data(row, ChatMessagesModel::ImageErrorRole), QString("Not a picture"));
        QCOMPARE(model->roleNames().value(ChatMessagesModel::ImageRole), "image");
        QCOMPARE(model->roleNames().value(ChatMessagesModel::ImageErrorRole), "imageError");

        // `message` still holds the old picture's message, which thus outlives its chat. It had
        // row 1, and the new chat has just row 0, so a report for the old row would be wrong.
        s.reset();
        rig.clock.drain();
        rig.send("Hello");
        changed.clear();
        message->setImageError("Gone");
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model->rowCount(), 1);
    }

    // Every image message that joins the chat is one image generation; one that finds no
    // chat is not stored and not counted.
    void imageMessagesAreCounted() {
        // Comes before the limits are made, so that the counting goes to preferences of the test's
        // own.
        testsupport::IsolatedPreferences preferences;
        QVERIFY(preferences.isValid());
        preferences.useFreshFile();
        testsupport::DiagnosticsCapture quiet;
        testsupport::VirtualClock clock;
        // Settings and translations get functions that do nothing, so no request is made and the
        // limits start from what they hold locally.
        config::SettingsManager settings([](QObject*, config::SettingsCompletion) {});
        config::LocalizationManager localization([](const QString&, QObject*, auto) {});
        limits::LimitManager limits(settings, localization);
        // A function rather than a value, since the count has to be read anew after each step.
        const auto images = [] { return limits::LimitManager::state().dallePremiumTotalCount; };
        const qint64 before = images();

        ChatViewModel session(std::make_unique<testsupport::ScriptedPathMonitor>());
        session.setLimitManager(&limits);
        // The queue has not run, so there is no chat yet and this picture is not counted.
        session.answerLine(R"(data: {"url": "lost"})");
        QCOMPARE(images(), before);
        clock.drain();
        for (const char* line :
             {R"(data: {"image_generate_end": "a"})", R"(data: {"url": "b"})",
              R"(data: {"content": "c"})", R"(data: {"image_generate_start": 1})"})
            session.answerLine(QString::fromUtf8(line));
        // Of the four lines the first two carry a picture. Text and the mere start of a picture
        // add nothing.
        QCOMPARE(images(), before + 2);
        QCOMPARE(limits::LimitManager::state().gpt4PremiumTotalCount, qint64(0));
    }

    // The answer a stream fills is the first message from the start with the current number,
    // whatever numbers the service gave to the messages before.
    void numbersAreLookedUpFromTheStart_data() {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("messages");
        // "b" becomes 5 and "c", then number 6, becomes 1. Now "a" is the first message with
        // number 1, so the last message_id gives it 5. The text "d" then looks for 5, finds "a"
        // ahead of "b" and makes it "ad".
        QTest::newRow("an earlier message takes the number of later ones")
            << QStringList{content("a"),           R"({"url": "x"})",      content("b"),
                           R"({"message_id": 5})", R"({"url": "y"})",      content("c"),
                           R"({"message_id": 1})", R"({"message_id": 5})", content("d")}
            << QStringList{"5 - assistant text 0 dated: ad", "1 - assistant image 0 dated image=x",
                           "5 - assistant text 0 dated: b", "5 - assistant image 0 dated image=y",
                           "1 - assistant text 0 dated: c"};
        // "b" goes from 2 to 1, the picture "y" takes 1 as well and moves the number on to 2. No
        // message has 2 any more, so "d" starts a new one instead of joining "b".
        QTest::newRow("a renumbered message leaves its old number")
            << QStringList{content("a"),           R"({"url": "x"})", content("b"),
                           R"({"message_id": 1})", R"({"url": "y"})", content("d")}
            << QStringList{"1 - assistant text 0 dated: a", "1 - assistant image 0 dated image=x",
                           "1 - assistant text 0 dated: b", "1 - assistant image 0 dated image=y",
                           "2 - assistant text 0 dated: d"};
    }
    void numbersAreLookedUpFromTheStart() {
        QFETCH(QStringList, events);
        QFETCH(QStringList, messages);
        testsupport::DiagnosticsCapture quiet;
        SessionRig rig;
        // Nothing is sent first, so the numbers start at 1 with the answer.
        rig.deliver(eventStream(events));
        QCOMPARE(testsupport::describeMessages(*rig.session), messages);
    }
};

// No display is needed: the views are represented by the list model and signal spies.
QTEST_GUILESS_MAIN(TestChatSession)
#include "tst_chatsession.moc"
