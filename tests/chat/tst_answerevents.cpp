// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
#include "SessionRig.h"
#include "chat/AnswerEvents.h"
#include "chat/ChatBuilders.h"

#include <QTest>

#include <functional>

using namespace chat;
using Field = AnswerEvents::Field;

namespace {

// Each published field of the rules' state by the name of its Field.
QVariantMap published(const AnswerEvents::State& s) {
    // QVariantMap keeps its keys sorted, and changedFields() relies on that order. A field left
    // out here is not seen to change, so a new one needs an entry here and one in names(), spelled
    // alike.
    return {{"chatTitle", s.chatTitle},
            {"chatInitialized", s.chatInitialized},
            {"continueGenerating", s.continueGenerating},
            {"error", s.error},
            {"messageCompleted", s.messageCompleted},
            {"thinkingMessage", s.thinkingMessage},
            {"thinkingTotalMessage", s.thinkingTotalMessage},
            {"thinkingStatus", s.thinkingStatus},
            {"thinkingPartStatus", s.thinkingPartStatus},
            {"thinkingDuration", s.thinkingDuration},
            {"thinkingNum", s.thinkingNum}};
}

// Gives a set of flags as sorted names, so that it can be compared with the result of
// changedFields() as a plain list.
QStringList names(AnswerEvents::Fields fields) {
    // The strings must equal the keys of published(). The order of the rows does not matter,
    // because the result is sorted.
    static const std::pair<Field, const char*> all[] = {
        {Field::chatTitle, "chatTitle"},
        {Field::chatInitialized, "chatInitialized"},
        {Field::continueGenerating, "continueGenerating"},
        {Field::error, "error"},
        {Field::messageCompleted, "messageCompleted"},
        {Field::thinkingMessage, "thinkingMessage"},
        {Field::thinkingTotalMessage, "thinkingTotalMessage"},
        {Field::thinkingStatus, "thinkingStatus"},
        {Field::thinkingPartStatus, "thinkingPartStatus"},
        {Field::thinkingDuration, "thinkingDuration"},
        {Field::thinkingNum, "thinkingNum"}};
    QStringList list;
    for (const auto& [field, name] : all)
        if (fields.testFlag(field))
            list << QString::fromLatin1(name);
    // The table lists chatTitle before chatInitialized, but a map visits chatInitialized first.
    // Without the sort, equal sets would compare as different lists.
    list.sort();
    return list;
}

// The names of the published fields that differ between `before` and `after`, in order.
QStringList changedFields(const QVariantMap& before, const AnswerEvents::State& after) {
    QStringList changed;
    // `before` is a published() map taken before the call under test. A key missing from it would
    // read as an invalid QVariant and count as changed.
    const QVariantMap now = published(after);
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (it.value() != before.value(it.key()))
            changed << it.key();
    return changed;
}

// The answer's flags as one line, "-" for each that is off.
QString describe(const AnswerFlags& f) {
    // A flag is known by its place in the line, so the expected strings depend on this order. An
    // answer that is awaited and has seen an event reads "awaiting - - - - - seen -".
    const std::pair<bool, const char*> all[] = {
        {f.awaitingAnswer, "awaiting"}, {f.thinking, "thinking"}, {f.searchingWeb, "searching"},
        {f.generatingImage, "drawing"}, {f.shown, "shown"},       {f.failed, "failed"},
        {f.eventSeen, "seen"},          {f.finalEvent, "final"}};
    QStringList words;
    for (const auto& [on, name] : all)
        words << (on ? QString::fromLatin1(name) : QStringLiteral("-"));
    return words.join(' ');
}

} // namespace

// Drives the rules directly, without a session. One test checks where a turn ends up, the other
// checks step by step that the returned Fields match the difference between two snapshots of the
// state.
class TestAnswerEvents : public QObject {
    Q_OBJECT
private slots:
    // A turn after the prompt "Hi": each row's events, line by line, and what they leave: the
    // messages, the answer's flags and what the session is told to do besides.
    void turns_data() {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("flags");
        // One word for each thing an event tells besides its changed fields, in the order of the
        // events. Within one event the order is text, loading, image.
        QTest::addColumn<QString>("effects");
        // The user message holds number 1, so the first message of an answer is number 2 in the
        // rows below.
        const QString user = "1 - user text 0 undated: Hi";
        QTest::newRow("nothing yet")
            << QStringList{} << QStringList{user} << "awaiting - - - - - - -"
            << "";
        // Both pieces go into message 2, which gives "text" twice. The message_id then renumbers
        // it to 8 and turns on the final flag without a word of its own.
        QTest::newRow("an answer and its end")
            << QStringList{R"({"content": "Hel"})", R"({"content": "lo"})", R"({"message_id": 8})"}
            << QStringList{user, "8 - assistant text 0 dated: Hello"}
            << "- - - - shown - seen final"
            << "text text";
        // The summary counts as something shown and ends the wait, but it is not reported as
        // joined text, so the effects stay empty.
        QTest::newRow("a thinking phase shows something")
            << QStringList{R"({"thinking_start": 1})", R"({"thinking_end": 1})"}
            << QStringList{user, "2 - summary text 0 dated"} << "- - - - shown - seen -"
            << "";
        // Sources are text of the answer and set the shown flag, yet the awaiting flag stays on,
        // unlike after content.
        QTest::newRow("sources keep the wait")
            << QStringList{R"({"sources": "S"})"}
            << QStringList{user, "2 - assistant text 0 dated: S"} << "awaiting - - - shown - seen -"
            << "text";
        QTest::newRow("a search ends the loading view")
            << QStringList{R"({"web_search_start": 1})"} << QStringList{user}
            << "- - searching - - - seen -"
            << "loading";
        // The start and the picture each report the end of the loading view, and the picture is
        // reported too: "loading", then "loading image". The drawing flag is off again at the end.
        QTest::newRow("a picture joins and ends the loading view")
            << QStringList{R"({"image_generate_start": 1})", R"({"url": "u"})"}
            << QStringList{user, "2 - assistant image 0 dated image=u"} << "- - - - shown - seen -"
            << "loading loading image";
        // The failure does not end the wait: awaiting and failed are both on afterwards.
        QTest::newRow("an error event fails the answer")
            << QStringList{R"({"error": "boom"})"} << QStringList{user}
            << "awaiting - - - - failed seen -"
            << "";
        QTest::newRow("a line that is no event is still seen")
            << QStringList{"[DONE]"} << QStringList{user} << "awaiting - - - - - seen -"
            << "";
    }
    void turns() {
        QFETCH(QStringList, events);
        QFETCH(QStringList, messages);
        QFETCH(QString, flags);
        QFETCH(QString, effects);
        testsupport::DiagnosticsCapture quiet;
        CurrentChat chat;
        chat.replace(newChat(std::nullopt, 250));
        AnswerEvents answers(chat);
        chat.append(userMessage(chat.chat(), "Hi"));
        // Comes after the user message is appended, so that the answer is numbered behind it:
        // message 1 is taken and the answer becomes 2.
        answers.numberNextAnswer();
        AnswerFlags answer;
        answer.awaitingAnswer = true;

        QStringList told;
        for (const QString& event : events) {
            // Taken anew for each event. A field that one event sets and a later one sets back
            // would not show in a comparison over the whole turn.
            const QVariantMap before = published(answers.state());
            const AnswerEvents::Applied applied = answers.applyLine("data: " + event, answer);
            // What the event reports changed is exactly what did.
            QCOMPARE(names(applied.changed), changedFields(before, answers.state()));
            if (applied.textJoined)
                told << "text";
            if (applied.loadingEnded)
                told << "loading";
            if (applied.image) {
                told << "image";
                // Compares addresses: the message told must be the very object stored in the chat,
                // not an equal one.
                QCOMPARE(applied.image.get(), chat.messages().last().get());
            }
        }
        QStringList shown;
        for (const MessagePtr& m : chat.messages())
            shown << testsupport::describe(*m);
        QCOMPARE(shown, messages);
        // The same AnswerFlags went through all events of the row, so this is their combined
        // result.
        QCOMPARE(describe(answer), flags);
        QCOMPARE(told.join(' '), effects);
    }

    // Every step of a turn and the calls around it tell exactly the fields they changed, so
    // the session announces each change, once.
    void eachCallTellsWhatItChanged() {
        testsupport::DiagnosticsCapture quiet;
        CurrentChat chat;
        chat.replace(newChat(std::nullopt, 250));
        AnswerEvents answers(chat);
        AnswerFlags answer;
        // One turn in an order that gives the events something to act on: steps are opened before
        // their text, a second phase follows a finished one, and message_id comes last because it
        // needs an answer to renumber.
        const QStringList events{R"({"chat_id": 4})",
                                 R"({"title": "T"})",
                                 R"({"thinking_start": 1})",
                                 R"({"thinking_part_start": 1})",
                                 R"({"thinking_summary": "A"})",
                                 R"({"thinking_part_end": 1})",
                                 R"({"thinking_duration": 3})",
                                 R"({"thinking_end": 1})",
                                 R"({"thinking_start": 1})",
                                 R"({"thinking_part_start": 1})",
                                 R"({"thinking_summary": "B"})",
                                 R"({"thinking_part_end": 1})",
                                 R"({"thinking_end": 1})",
                                 R"({"content": "x"})",
                                 R"({"finish_reason": "length"})",
                                 R"({"error": 1})",
                                 R"({"message_id": 9})"};
        // What `call` told against what it changed, empty when they agree.
        const auto mismatch = [&](const QString& step,
                                  const std::function<AnswerEvents::Fields()>& call) {
            // The order matters: names(call()) runs the step, so the old state has to be copied
            // before it and the new one read after it.
            const QVariantMap before = published(answers.state());
            const QStringList told = names(call());
            const QStringList changed = changedFields(before, answers.state());
            return told == changed ? QString()
                                   : QStringLiteral("%1: told %2, changed %3")
                                         .arg(step, told.join(','), changed.join(','));
        };
        for (const QString& event : events) {
            const QString wrong = mismatch(
                event, [&] { return answers.applyLine("data: " + event, answer).changed; });
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
        QString wrong = mismatch("restart", [&] { return answers.restart(); });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // A restart must bring the state back to that of a default State, whatever the turn above
        // left in it.
        QCOMPARE(published(answers.state()), published(AnswerEvents::State()));
        wrong = mismatch("fail", [&] { return answers.fail(); });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        wrong = mismatch("request", [&] { return answers.requestStarts(); });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // The chat is replaced outside `mismatch`, so the step below compares only what
        // adoptChat() itself does with a chat that already has a number and a name.
        Chat kept = newChat(std::nullopt, 250);
        kept.id = 12;
        kept.name = "Kept";
        chat.replace(kept);
        wrong = mismatch("adopt", [&] { return answers.adoptChat(); });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(answers.state().chatTitle, "Kept");
        QVERIFY(answers.state().chatInitialized);
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAnswerEvents)
#include "tst_answerevents.moc"
