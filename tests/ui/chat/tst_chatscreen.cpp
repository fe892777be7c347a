// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenFixture.h"
#include "ServiceTexts.h"
#include "chat/ChatMessagesModel.h"
#include "chat/ChatViewModel.h"
#include "ui/chat/ParlovaScreen.h"
#include "ui/entry/TextEntryPresenter.h"

#include <QSignalSpy>
#include <QTest>

using testsupport::ManagerFixture;
using testsupport::settingsDocument;

namespace {

// One chat screen with its managers and a sheet that the test answers.
struct Screen {
    // The number given to settingsDocument is the daily quota of prompts the tests work against,
    // so the default leaves room for ten. Without a localization document the screen falls back to
    // the texts written in the code.
    explicit Screen(QByteArray settings = settingsDocument(10),
                    std::optional<QByteArray> localization = std::nullopt)
        : managers(std::move(settings), std::move(localization)) {
        screen.setSettingsManager(&managers.settings());
        screen.setLocalizationManager(&managers.localization());
        screen.setLimitManager(&managers.limits());
        screen.setPresenter(&sheet);
        // Runs what the setters posted, so that a test starts from a settled screen. The token
        // budget, for one, has to be in the session before the first prompt is sent.
        managers.clock().drain();
    }

    // The user taps, the sheet returns `results` and the main queue runs dry.
    void enter(const std::optional<QString>& results) {
        // The order matters: send() makes the screen present the sheet, and only a presented sheet
        // can be completed. A failed QVERIFY returns from this helper alone; the calling test goes
        // on with the failure recorded.
        screen.send();
        QVERIFY(sheet.presented());
        sheet.complete(results);
        managers.clock().drain();
    }
    // Keeps an empty text apart from a cancelled sheet: enter(QString()) hands over a present but
    // empty result, while enter(std::nullopt) hands over none.
    void enter(const QString& text) { enter(std::optional<QString>(text)); }

    chat::ChatViewModel& session() { return screen.viewModel(); }
    // Returns -1 when the session holds no chat, so that a missing chat cannot pass for an empty
    // one.
    int messageCount() {
        const auto& chat = session().chat();
        return chat ? int(chat->messages.size()) : -1;
    }
    // The multipart fields of the `index`th chat request, by name.
    QMap<QString, QString> sentFields(int index) {
        // Requests arrive asynchronously, so at(index) is valid only after index + 1 of them were
        // recorded. If they do not come, the empty map makes the caller's field comparisons fail.
        if (!managers.server().waitForRequests(index + 1))
            return {};
        const testsupport::RecordedRequest request = managers.server().requests().at(index);
        const QByteArray type = request.header("Content-Type");
        // Everything after "boundary=" (9 characters) up to the end of the header is taken, so the
        // boundary has to be its last parameter and unquoted. A header ending in boundary=X gives
        // the delimiter --X used in the body.
        const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=") + 9);
        QMap<QString, QString> fields;
        const QByteArray& body = request.body;
        qsizetype from = 0;
        // Each pass steps over one delimiter and takes the bytes up to the next as a part. That
        // next delimiter is left unconsumed, so the following pass finds it again as its own
        // start. After the closing delimiter no further one follows, which ends the loop.
        while ((from = body.indexOf(boundary, from)) >= 0) {
            from += boundary.size();
            const qsizetype to = body.indexOf(boundary, from);
            if (to < 0)
                break;
            const QByteArray part = body.mid(from, to - from);
            const qsizetype nameAt = part.indexOf("name=\"");
            const qsizetype valueAt = part.indexOf("\r\n\r\n");
            if (nameAt < 0 || valueAt < 0)
                continue;
            // The 6 skips name=" itself. A part with name="chat", a blank line and then 8 gives
            // the field chat with the value 8. The line break before the next delimiter belongs to
            // the delimiter, so exactly one is removed and a break that ends the value itself
            // survives.
            const qsizetype nameEnd = part.indexOf('"', nameAt + 6);
            QByteArray value = part.mid(valueAt + 4);
            if (value.endsWith("\r\n"))
                value.chop(2);
            // A repeated name replaces the earlier value, so the field counts checked by the tests
            // are counts of distinct names.
            fields.insert(QString::fromUtf8(part.mid(nameAt + 6, nameEnd - nameAt - 6)),
                          QString::fromUtf8(value));
        }
        return fields;
    }

    // Members are destroyed in reverse order: the screen goes first, while the sheet and the
    // managers it points to still exist. Moving the screen above them would leave it with dangling
    // pointers during destruction.
    ManagerFixture managers;
    ui::TextEntryPresenter sheet;
    ui::ParlovaScreen screen;
};

} // namespace

// Drives a whole chat screen against a scripted server. Answers come in two ways: answerLine()
// hands stream lines straight to the session, which suits checks of the state they lead to, while
// replies queued on the server go through a real request and show how it ends. clock().drain()
// runs the steps already posted; runUntil() also waits for something still to arrive. The usage
// counters live in shared preferences and are compared with exact numbers, so each test relies on
// them starting at zero.
class TestChatScreen : public QObject {
    Q_OBJECT
private slots:
    // The token budget is taken from max_token in the settings. A missing entry and an explicit
    // null both lead to 250. The row of spaces shows that a prompt is not trimmed, and that only a
    // truly empty text counts as empty.
    void firstPromptOpensANewChat_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("maxToken");

        QTest::newRow("budget from settings")
            << settingsDocument(10, {{"max_token", 777}}) << "Hello"
            << "777";
        QTest::newRow("settings without budget") << settingsDocument(10) << "Hello"
                                                 << "250";
        QTest::newRow("null budget")
            << settingsDocument(10, {{"max_token", QJsonValue::Null}}) << "Hi"
            << "250";
        QTest::newRow("spaces are sent as entered") << settingsDocument(10) << "   "
                                                    << "250";
    }

    void firstPromptOpensANewChat() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, prompt);
        QFETCH(QString, maxToken);
        Screen s(settings);
        QVERIFY(s.screen.welcomeShown());
        // Checked before anything is sent: the budget comes with the settings, not with the first
        // prompt.
        QCOMPARE(QString::number(s.session().maxToken()), maxToken);

        QSignalSpy scrolled(&s.screen, &ui::ParlovaScreen::scrollToEndRequested);
        s.enter(prompt);
        QVERIFY(!s.screen.welcomeShown());
        QCOMPARE(s.screen.userInput(), prompt);
        QCOMPARE(s.messageCount(), 1);
        QCOMPARE(s.session().chat()->messages.at(0)->writer(), "user");
        QCOMPARE(s.session().chat()->messages.at(0)->message(), prompt);
        QVERIFY(s.screen.messageWaiting());
        QVERIFY(scrolled.size() >= 2); // the new message and the waiting flag
        QCOMPARE(s.session().retryUserMessage(), prompt);

        // sentFields() waits for the request, so it has to run before requests().at(0) is read
        // below.
        const QMap<QString, QString> fields = s.sentFields(0);
        QCOMPARE(s.managers.server().requests().at(0).path, QByteArray("/api/chats"));
        // QMap returns its keys sorted, so the expected list is in code unit order, where
        // fileCount precedes file_search because C sorts before the underscore. The comparison
        // covers the whole set: a field added to the request has to be added here too.
        QCOMPARE(fields.keys(),
                 (QStringList{"assistant", "category_id", "fileCount", "file_search", "max_token",
                              "message", "prompt", "search", "source_title", "thinking",
                              "thinking_summary_stop", "thinking_title_stop", "visionPrompt"}));
        QCOMPARE(fields["message"], prompt);
        QCOMPARE(fields["max_token"], maxToken);
        QCOMPARE(fields["assistant"], QString());
        QCOMPARE(fields["prompt"], QString());
        QCOMPARE(fields["category_id"], "0");
        QCOMPARE(fields["source_title"], "Sources;");
        QCOMPARE(fields["thinking_title_stop"], "false");
    }

    // What decides is whether the server has given the chat a number. With one, the next prompt
    // goes to /api/message; without one, a new chat is opened and the previous answer travels
    // along in the assistant field.
    void laterPromptsContinueOrRestartTheChat_data() {
        QTest::addColumn<std::optional<qint64>>("chatId");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("assistant");

        QTest::newRow("numbered chat continues")
            << std::optional<qint64>(900) << "/api/message" << QString();
        QTest::newRow("unnumbered chat starts again with the first answer")
            << std::optional<qint64>() << "/api/chats"
            << "First answer";
    }

    void laterPromptsContinueOrRestartTheChat() {
        QFETCH(std::optional<qint64>, chatId);
        QFETCH(QString, path);
        QFETCH(QString, assistant);
        Screen s;
        s.enter(QStringLiteral("one"));
        // The first request has to be recorded before the second prompt is sent, so that index 1
        // below is surely the second one.
        QVERIFY(s.managers.server().waitForRequests(1));
        // The answer of the first prompt, as the stream would have applied it.
        if (chatId)
            s.session().answerLine(QStringLiteral("data: {\"chat_id\": %1}").arg(*chatId));
        s.session().answerLine(QStringLiteral("data: {\"content\": \"First answer\"}"));
        s.session().answerLine(QStringLiteral("data: {\"content\": \"Second\"}"));
        s.managers.clock().drain();

        s.enter(QStringLiteral("two"));
        const QMap<QString, QString> fields = s.sentFields(1);
        QCOMPARE(QString::fromUtf8(s.managers.server().requests().at(1).path), path);
        QCOMPARE(fields["message"], "two");
        if (chatId) {
            QCOMPARE(fields.size(), 10);
            QCOMPARE(fields["chat"], QString::number(*chatId));
            QVERIFY(!fields.contains("assistant"));
        } else {
            // The same 13 fields as for a first prompt. The two pieces of the answer are joined
            // without a separator, so assistant holds "First answerSecond". A continued chat sends
            // 10 fields, with the number in place of the earlier answer.
            QCOMPARE(fields.size(), 13);
            QCOMPARE(fields["assistant"], assistant + "Second");
        }
    }

    void requestStartsBeforeThePostedSteps() {
        Screen s;
        // Seen at the moment the request writes its parameters.
        int messagesWhenSent = -1;
        // Both variables start with values the checks below reject (-1 and true). If the awaited
        // line is never written, the test fails instead of passing unnoticed.
        bool waitingWhenSent = true;
        platform::setDiagnosticSink([&](const QString& line) {
            if (line == "message: early") {
                messagesWhenSent = s.messageCount();
                waitingWhenSent = s.session().messageWaiting();
            }
        });
        s.enter(QStringLiteral("early"));
        // The sink refers to local variables of this test, so it is removed before they go out of
        // scope.
        platform::setDiagnosticSink({});
        QCOMPARE(messagesWhenSent, 0);
        QCOMPARE(waitingWhenSent, false);
        // The three posted steps ran afterwards, in order.
        QCOMPARE(s.messageCount(), 1);
        QVERIFY(s.session().messageWaiting());
    }

    void cancelledSheetChangesNothing() {
        Screen s;
        s.enter(QStringLiteral("kept"));
        // Waits until the first request is recorded. Arriving later, it would raise the count
        // taken below and look like a request of the cancelled sheet.
        QVERIFY(s.managers.server().waitForRequests(1));
        s.screen.clear();
        s.managers.clock().drain();
        QSignalSpy input(&s.screen, &ui::ParlovaScreen::userInputChanged);
        const int requests = s.managers.server().requests().size();
        s.enter(std::nullopt);
        QCOMPARE(input.size(), 0);
        QVERIFY(s.screen.welcomeShown());
        QCOMPARE(s.messageCount(), 0);
        // That nothing is sent can only be seen by giving a request time to arrive, so the count
        // is read after a short wait.
        QTest::qWait(50);
        QCOMPARE(s.managers.server().requests().size(), requests);
    }

    // An empty text is not a cancelled sheet: the welcome layout goes away as after any prompt,
    // but no message, request or counted use follows.
    void emptyTextSwitchesLayoutAndSendsNothing() {
        Screen s(settingsDocument(1));
        s.enter(QString());
        QVERIFY(!s.screen.welcomeShown());
        QCOMPARE(s.messageCount(), 0);
        QVERIFY(!s.screen.messageWaiting());
        QTest::qWait(50);
        QCOMPARE(s.managers.server().requests().size(), 0);
        // Nothing was counted, so the quota of one is still free.
        QCOMPARE(s.screen.premiumLimitReached(), false);
    }

    void withoutSheetOnlyTheLineIsWritten() {
        Screen s;
        s.screen.setPresenter(nullptr);
        // Drops the lines written while the screen was set up, since the comparison below expects
        // exactly one line in the whole list.
        s.managers.diagnostics().clear();
        s.screen.send();
        s.managers.clock().drain();
        QCOMPARE(s.managers.diagnostics().lines(), QStringList{"Controller nil"});
        QVERIFY(s.screen.welcomeShown());
        QCOMPARE(s.screen.userInput(), QString());
    }

    // With a quota of zero the very first prompt is refused. The text stays in userInput, but the
    // welcome layout remains and no message is added. Dismissing the alert resets both its flag
    // and its presented state.
    void usedUpQuotaRefusesThePrompt() {
        Screen s(settingsDocument(0));
        QSignalSpy presented(&s.screen, &ui::ParlovaScreen::limitAlertPresentedChanged);
        s.enter(QStringLiteral("refused"));
        QVERIFY(s.screen.premiumLimitReached());
        QVERIFY(s.screen.showLimitAlert());
        QVERIFY(s.screen.limitAlertPresented());
        QCOMPARE(presented.size(), 1);
        QVERIFY(s.screen.welcomeShown());
        QCOMPARE(s.screen.userInput(), "refused");
        QCOMPARE(s.messageCount(), 0);

        s.screen.dismissLimitAlert();
        QVERIFY(!s.screen.showLimitAlert());
        QVERIFY(!s.screen.limitAlertPresented());
        QTest::qWait(50);
        QCOMPARE(s.managers.server().requests().size(), 0);
    }

    // The session checks the quota itself: the screen only turns a refusal into the alert.
    void sessionChecksTheQuotaBeforeItSends_data() {
        QTest::addColumn<int>("quota");
        QTest::addColumn<bool>("refused");
        QTest::newRow("quota used up") << 0 << true;
        QTest::newRow("quota left") << 10 << false;
    }
    // Calls the session directly, without the sheet. A prompt that passes is checked twice, once
    // before it is sent and once after it was counted; a refused one only the first time, hence 2
    // checks against 1. After a refusal firstMessage() is still true and the counter stays at 0,
    // so a refused prompt costs nothing.
    void sessionChecksTheQuotaBeforeItSends() {
        QFETCH(int, quota);
        QFETCH(bool, refused);
        Screen s(settingsDocument(quota));
        QSignalSpy refusals(&s.session(), &chat::ChatViewModel::sendRefused);
        QSignalSpy checks(&s.session(), &chat::ChatViewModel::chatLimitChecked);
        const QString today = QDate::currentDate().toString("yyyy-MM-dd");
        s.session().send(QStringLiteral("Hi"));
        s.managers.clock().drain();
        QCOMPARE(refusals.size(), refused ? 1 : 0);
        QCOMPARE(checks.size(), refused ? 1 : 2);
        QCOMPARE(checks.first().first().toBool(), refused);
        QCOMPARE(s.screen.showLimitAlert(), refused);
        QCOMPARE(s.messageCount(), refused ? 0 : 1);
        QCOMPARE(s.session().firstMessage(), refused);
        QCOMPARE(platform::Preferences::shared().integer(today + "_gpt4PremiumDailyLimit"),
                 refused ? 0 : 1);
        if (!refused)
            QCOMPARE(s.sentFields(0).value("message"), QStringLiteral("Hi"));
        QTest::qWait(50);
        QCOMPARE(s.managers.server().requests().size(), refused ? 0 : 1);
    }

    // With a quota of two, "first" brings the count to 1 and "second" is still sent and brings it
    // to 2. The limit is therefore known before "third" is entered, and that prompt alone meets
    // the alert, leaving the chat at two messages.
    void quotaUsedUpDuringTheConversationAlertsAtOnce() {
        // A quota of two: the first prompt passes and is counted, the second one is refused.
        Screen s(settingsDocument(2));
        s.enter(QStringLiteral("first"));
        QVERIFY(!s.screen.premiumLimitReached());
        s.enter(QStringLiteral("second"));
        QVERIFY(s.screen.premiumLimitReached()); // the check after the send counted it
        QSignalSpy presented(&s.screen, &ui::ParlovaScreen::limitAlertPresentedChanged);
        s.enter(QStringLiteral("third"));
        QVERIFY(s.screen.showLimitAlert());
        QVERIFY(!s.screen.welcomeShown());
        QVERIFY(s.screen.limitAlertPresented());
        QCOMPARE(presented.size(), 1);
        QCOMPARE(s.messageCount(), 2);

        s.screen.clear();
        s.managers.clock().drain();
        QVERIFY(s.screen.welcomeShown());
        // Clear resets the conversation but not the alert, which stays up until it is dismissed.
        // The signal count of 1 shows that it was not closed and opened again in between.
        QVERIFY(s.screen.limitAlertPresented());
        QCOMPARE(presented.size(), 1);
    }

    // The notice follows each request of this screen, however the ones before it ended.
    void everyFailedAnswerOffersRetry_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("two failures in a row") << "dropped" << QStringList{"send", "send"};
        QTest::newRow("a failed Retry") << "dropped" << QStringList{"send", "retry"};
        QTest::newRow("a failure after Clear") << "dropped" << QStringList{"send", "clear", "send"};
        QTest::newRow("two empty answers") << "empty" << QStringList{"send", "send"};
    }
    // Covers two ways for an answer to bring nothing: a connection dropped before its body
    // arrives, and a reply that ends properly but has no body. One reply is queued for each step,
    // even for "clear", which sends nothing; the spare one does no harm because all replies are
    // alike.
    void everyFailedAnswerOffersRetry() {
        QFETCH(QString, answer);
        QFETCH(QStringList, steps);
        Screen s;
        testsupport::ScriptedReply reply;
        reply.body = "data: {\"content\": \"never\"}\n\n";
        if (answer == "dropped")
            reply.dropAfterBytes = 0;
        else
            reply.body.clear();
        for (int i = 0; i < steps.size(); ++i)
            s.managers.server().enqueue(reply);

        for (const QString& step : steps) {
            if (step == "clear") {
                s.screen.clear();
                s.managers.clock().drain();
                QVERIFY(!s.screen.retryOffered());
                continue;
            }
            if (step == "send") {
                s.enter(QStringLiteral("prompt"));
            } else {
                s.screen.retry();
                s.managers.clock().drain();
            }
            // Has to come before the wait. A notice left over from the previous step would satisfy
            // runUntil() at once, and the new failure would go unchecked.
            QVERIFY2(!s.screen.retryOffered(), "a new send takes the notice away");
            QVERIFY2(s.managers.clock().runUntil([&] { return s.screen.retryOffered(); }),
                     qPrintable(step));
            QVERIFY(!s.screen.messageWaiting());
        }
    }

    // The notice belongs to the latest answer: it is offered as that answer ends, and only
    // when it failed or brought nothing.
    void retryNoticeFollowsTheLatestAnswer_data() {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QList<bool>>("offered");
        QTest::newRow("whole after dropped")
            << QStringList{"dropped", "whole"} << QList<bool>{true, false};
        QTest::newRow("dropped after whole")
            << QStringList{"whole", "dropped"} << QList<bool>{false, true};
        QTest::newRow("whole after empty")
            << QStringList{"empty", "whole"} << QList<bool>{true, false};
    }
    // All replies are queued up front and handed out in order, so the prompt of pass i gets
    // answers[i]. The notice is read once answerRunning() turns false, since an answer still on
    // its way has no outcome yet.
    void retryNoticeFollowsTheLatestAnswer() {
        QFETCH(QStringList, answers);
        QFETCH(QList<bool>, offered);
        Screen s;
        for (const QString& answer : answers) {
            testsupport::ScriptedReply reply;
            reply.body = "data: {\"content\": \"Whole\"}\n\ndata: {\"message_id\": 2}\n\n";
            if (answer == "dropped")
                reply.dropAfterBytes = 0;
            else if (answer == "empty")
                reply.body.clear();
            s.managers.server().enqueue(reply);
        }
        for (qsizetype i = 0; i < answers.size(); ++i) {
            s.enter(QStringLiteral("prompt"));
            QVERIFY(s.screen.answerRunning());
            QVERIFY(!s.screen.retryOffered());
            QVERIFY(s.managers.clock().runUntil([&] { return !s.screen.answerRunning(); }));
            QCOMPARE(s.screen.retryOffered(), offered.at(i));
        }
    }

    // Three entries, two uses: the empty text in the middle is not sent and not counted. The daily
    // counter has the date in its key, the total one has none, and both rise together.
    void everyPromptHandedOverIsCounted() {
        Screen s(settingsDocument(10));
        const QString today = QDate::currentDate().toString("yyyy-MM-dd");
        const QString key = today + "_gpt4PremiumDailyLimit";
        s.enter(QStringLiteral("one"));
        s.enter(QString());
        s.enter(QStringLiteral("two"));
        QCOMPARE(platform::Preferences::shared().integer(key), 2);
        QCOMPARE(platform::Preferences::shared().integer("gpt4PremiumTotalLimit"), 2);
    }

    // The start and the end event of one image make a single image use, not two. It is counted
    // apart from the chat quota.
    void everyImageAnswerIsCountedAsAnImage() {
        Screen s(settingsDocument(10));
        const QString today = QDate::currentDate().toString("yyyy-MM-dd");
        s.enter(QStringLiteral("draw a cat"));
        for (const char* line :
             {R"(data: {"image_generate_start": 1})", R"(data: {"image_generate_end": "aW1n"})"})
            s.session().answerLine(QString::fromUtf8(line));
        s.managers.clock().drain();
        QCOMPARE(platform::Preferences::shared().integer(today + "_dallePremiumDailyLimit"), 1);
        QCOMPARE(platform::Preferences::shared().integer("dallePremiumTotalLimit"), 1);
        // The prompt itself is the one chat use.
        QCOMPARE(platform::Preferences::shared().integer(today + "_gpt4PremiumDailyLimit"), 1);
    }

    void clearStartsOverWithAFreshChat() {
        Screen s(settingsDocument(10, {{"max_token", 321}}));
        s.enter(QStringLiteral("hello"));
        s.session().answerLine(QStringLiteral("data: {\"chat_id\": 5}"));
        s.managers.clock().drain();
        // A value that differs from the settings, so that finding 321 again after Clear proves a
        // new sync and not merely an untouched field.
        s.session().setMaxToken(1);

        s.screen.clear();
        s.managers.clock().drain();
        QVERIFY(s.screen.welcomeShown());
        QCOMPARE(s.screen.userInput(), QString());
        QCOMPARE(s.messageCount(), 0);
        QVERIFY(!s.session().chat()->id.has_value());
        QCOMPARE(s.session().maxToken(), 321); // the welcome layout synced the budget again
        QCOMPARE(s.screen.messages()->rowCount(), 0);
    }

    void everyVisibleChangeScrolls() {
        Screen s;
        s.enter(QStringLiteral("scroll"));
        QSignalSpy scrolled(&s.screen, &ui::ParlovaScreen::scrollToEndRequested);
        s.session().answerLine(QStringLiteral("data: {\"content\": \"a\"}"));
        s.managers.clock().drain();
        // Adding the answer's row may scroll more than once, so only a minimum is checked and the
        // total becomes the base. Growth of an existing row scrolls exactly once more.
        const int afterNewMessage = scrolled.size();
        QVERIFY(afterNewMessage >= 1);
        s.session().answerLine(QStringLiteral("data: {\"content\": \"b\"}"));
        s.managers.clock().drain();
        QCOMPARE(scrolled.size(), afterNewMessage + 1);
        // Row 0 is the prompt and row 1 the answer. The second piece extends that row instead of
        // adding another.
        QCOMPARE(s.screen.messages()->index(1, 0).data(chat::ChatMessagesModel::TextRole), "ab");
    }

    // Reading above the end while the answer streams: growth no longer scrolls until the
    // user is back at the end, jumps there, or sends again.
    void movingAwayFromTheEndStopsFollowingIt() {
        Screen s;
        s.enter(QStringLiteral("long story"));
        QSignalSpy scrolled(&s.screen, &ui::ParlovaScreen::scrollToEndRequested);
        auto piece = [&s] {
            s.session().answerLine(QStringLiteral("data: {\"content\": \"more \"}"));
            s.managers.clock().drain();
        };
        piece();
        QVERIFY(!scrolled.isEmpty());

        s.screen.viewMoved(false);
        QVERIFY(!s.screen.followingEnd());
        scrolled.clear();
        piece();
        QCOMPARE(scrolled.size(), 0);

        s.screen.viewMoved(true);
        piece();
        // Being back at the end resumes the scrolling with the next growth; the return itself asks
        // for none, or the count would be 2.
        QCOMPARE(scrolled.size(), 1);

        s.screen.viewMoved(false);
        s.screen.jumpToEnd();
        QVERIFY(s.screen.followingEnd());
        // One scroll for the last piece and one for the jump, which scrolls by itself without
        // waiting for new text.
        QCOMPARE(scrolled.size(), 2);

        s.screen.viewMoved(false);
        s.enter(QStringLiteral("next"));
        QVERIFY(s.screen.followingEnd());
    }

    // Stop ends the answer where it is: what arrived stays, nothing after it is applied,
    // and a stop is no failure.
    void stopKeepsThePartialAnswer_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("shown");
        QTest::newRow("while waiting") << QStringList{} << QString();
        QTest::newRow("while thinking") << QStringList{R"({"thinking_start": 1})"} << QString();
        QTest::newRow("mid-answer")
            << QStringList{R"({"content": "Once upon"})"} << QStringLiteral("Once upon");
    }
    // The reply stays open on purpose, so that Stop meets a running request. Whatever `before`
    // holds arrives ahead of it, and the final piece of text would only come long after.
    void stopKeepsThePartialAnswer() {
        QFETCH(QStringList, before);
        QFETCH(QString, shown);
        Screen s;
        testsupport::ScriptedReply open;
        open.headers = {{"Content-Type", "text/event-stream"}};
        open.body = "data: {\"chat_id\": 3}\n\n";
        for (const QString& event : before)
            open.body += "data: " + event.toUtf8() + "\n\n";
        open.body += "data: {\"content\": \" a time\"}\n\n";
        // The last piece comes long after the stop.
        open.pieceSize = int(open.body.size() - 27);
        open.pieceDelayMs = 60000;
        s.managers.server().enqueue(open);
        s.enter(QStringLiteral("tell me"));
        QVERIFY(s.screen.answerRunning());
        QVERIFY(s.managers.clock().runUntil([&] { return s.session().chatInitialized(); }));
        // chatInitialized() turns true with the chat number, the first event of the reply.
        // Draining also applies the steps posted for the events after it.
        s.managers.clock().drain();
        QSignalSpy ended(&s.session(), &chat::ChatViewModel::requestEnded);

        s.screen.stop();
        s.managers.clock().drain();
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).value<chat::ChatViewModel::Ending>(),
                 chat::ChatViewModel::Ending::Cancelled);
        QVERIFY(!s.screen.answerRunning());
        QVERIFY(!s.screen.messageWaiting());
        QCOMPARE(s.screen.phase(), chat::ChatViewModel::Phase::Idle);
        QVERIFY(!s.screen.retryOffered());
        const int rows = s.screen.messages()->rowCount();
        // One row is the prompt alone: waiting and thinking leave no row for the answer. Text that
        // had arrived makes it two.
        QCOMPARE(rows, shown.isEmpty() ? 1 : 2);
        if (!shown.isEmpty())
            QCOMPARE(s.screen.messages()->index(1, 0).data(chat::ChatMessagesModel::TextRole),
                     shown);
        // Leaves time for late effects of the cancelled request. Neither a further row nor a
        // second ending may appear.
        QTest::qWait(100);
        s.managers.clock().drain();
        QCOMPARE(s.screen.messages()->rowCount(), rows);
        QCOMPARE(ended.size(), 1);
    }

    // A prompt sent while the answer before still streams ends that one as cancelled; the new
    // answer keeps Stop and its phase line until it ends on its own terms.
    void promptSentWhileAnAnswerStreamsKeepsStopAndPhase_data() {
        QTest::addColumn<QStringList>("before");
        QTest::newRow("first still waited for") << QStringList{};
        QTest::newRow("first thinking") << QStringList{R"({"thinking_start": 1})"};
        QTest::newRow("first mid-answer") << QStringList{R"({"content": "Once upon"})"};
    }
    void promptSentWhileAnAnswerStreamsKeepsStopAndPhase() {
        QFETCH(QStringList, before);
        using Ending = chat::ChatViewModel::Ending;
        Screen s;
        // `now` at once, `later` after it in pieces of the same size, `delayMs` apart.
        const auto streamed = [](const QByteArray& now, const QByteArray& later, int delayMs) {
            testsupport::ScriptedReply reply;
            reply.headers = {{"Content-Type", "text/event-stream"}};
            reply.body = now + later;
            reply.pieceSize = int(now.size());
            reply.pieceDelayMs = delayMs;
            return reply;
        };
        QByteArray first = "data: {\"chat_id\": 3}\n\n";
        for (const QString& event : before)
            first += "data: " + event.toUtf8() + "\n\n";
        // The stale piece is due after 60 seconds, so the first request is still open when the
        // second prompt is sent.
        s.managers.server().enqueue(streamed(first, "data: {\"content\": \" stale\"}\n\n", 60000));
        // The first piece is 29 bytes, and the remaining 81 follow in pieces of 29, 29 and 23, 300
        // ms apart. The thinking phase thus lasts long enough to be observed before thinking_end
        // arrives.
        s.managers.server().enqueue(streamed("data: {\"thinking_start\": 1}\n\n",
                                             "data: {\"thinking_end\": 1}\n\n"
                                             "data: {\"content\": \"Second\"}\n\n"
                                             "data: {\"message_id\": 9}\n\n",
                                             300));
        s.enter(QStringLiteral("first"));
        QVERIFY(s.managers.clock().runUntil([&] { return s.session().chatInitialized(); }));
        // Placed after the first answer has begun and before the second prompt, so entry 0 is the
        // ending of the first request and entry 1 that of the second.
        QSignalSpy ended(&s.session(), &chat::ChatViewModel::requestEnded);

        s.enter(QStringLiteral("second"));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).value<Ending>(), Ending::Cancelled);
        QVERIFY(s.screen.answerRunning());
        // The first request did report Cancelled, but lastEnding() is empty because the newer
        // answer is still running. An ending kept from the replaced one would describe the wrong
        // answer.
        QVERIFY(!s.session().lastEnding());
        QVERIFY(s.managers.clock().runUntil(
            [&] { return s.screen.phase() == chat::ChatViewModel::Phase::Thinking; }));
        QVERIFY(s.screen.answerRunning());

        QVERIFY(s.managers.clock().runUntil([&] { return ended.size() == 2; }));
        QCOMPARE(ended.at(1).at(0).value<Ending>(), Ending::Answered);
        QCOMPARE(s.session().lastEnding(), std::optional<Ending>(Ending::Answered));
        QVERIFY(!s.screen.answerRunning());
        QCOMPARE(s.screen.phase(), chat::ChatViewModel::Phase::Idle);
        // Counted from the end because the number of rows differs: the first answer leaves one
        // only if some of its text arrived.
        const int rows = s.screen.messages()->rowCount();
        QCOMPARE(s.screen.messages()->index(rows - 1, 0).data(chat::ChatMessagesModel::TextRole),
                 QStringLiteral("Second"));
    }

    // An answer cut at its length limit offers Continue, which sends a follow-up through the
    // normal path: counted, and refused when the quota is used up. The request carries the
    // same instruction in every interface language, never the button's translated label; the
    // conversation shows the tap with that label.
    void cutAnswerOffersToContinue_data() {
        // The label comes from the loaded texts, with "Continue" as the fallback when there are
        // none. The translated rows read their expected value from the same service texts the
        // screen is given.
        QTest::addColumn<std::optional<QByteArray>>("texts");
        QTest::addColumn<QString>("label");
        QTest::newRow("no texts loaded") << std::optional<QByteArray>() << "Continue";
        for (const char* code : {"de", "tr"})
            QTest::newRow(code)
                << std::optional(testsupport::serviceLocalization(code))
                << testsupport::serviceTexts(code).value("continue_generating").toString();
    }
    // Uses up the quota of three step by step: "list things" is the first use, the continuation
    // the second and "more" the third. The second tap on Continue is then refused, so the server
    // sees three requests in all.
    void cutAnswerOffersToContinue() {
        QFETCH(std::optional<QByteArray>, texts);
        QFETCH(QString, label);
        Screen s(settingsDocument(3), texts);
        testsupport::ScriptedReply cut;
        cut.headers = {{"Content-Type", "text/event-stream"}};
        cut.body = "data: {\"chat_id\": 8}\n\ndata: {\"content\": \"The list: one, two,\"}"
                   "\n\ndata: {\"finish_reason\": \"length\"}\n\n";
        s.managers.server().enqueue(cut);
        s.enter(QStringLiteral("list things"));
        QVERIFY(s.managers.clock().runUntil([&] { return !s.screen.answerRunning(); }));
        QVERIFY(s.screen.continueOffered());
        QCOMPARE(s.screen.continueLabel(), label);

        s.screen.continueAnswer();
        s.managers.clock().drain();
        QVERIFY(!s.screen.continueOffered());
        QCOMPARE(s.sentFields(1).value("message"),
                 "Continue your previous answer exactly where it stopped, in the same "
                 "language, without repeating anything.");
        QCOMPARE(s.sentFields(1).value("chat"), "8");
        // Message 0 is the prompt, 1 the cut answer and 2 the tap. The chat shows the label here
        // while the request carried the English instruction.
        QCOMPARE(s.session().chat()->messages.at(2)->message(), label);
        QCOMPARE(s.session().chat()->messages.at(2)->writer(), "user");
        // Nothing is queued for the continuation, so it gets the server's unscripted reply. The
        // next cut reply is queued only after this one has ended; earlier, it could have gone to
        // the wrong request.
        QVERIFY(s.managers.clock().runUntil([&] { return !s.screen.answerRunning(); }));
        QVERIFY(!s.screen.continueOffered()); // this answer ended normally

        // The quota of three is used up now: Continue is refused like any prompt.
        s.managers.server().enqueue(cut);
        s.enter(QStringLiteral("more"));
        QVERIFY(s.managers.clock().runUntil([&] { return s.screen.continueOffered(); }));
        s.screen.continueAnswer();
        s.managers.clock().drain();
        QVERIFY(s.screen.limitAlertPresented());
        QTest::qWait(50);
        QCOMPARE(s.managers.server().requests().size(), 3);
    }

    // Retry after a failed continuation sends the instruction again, shown with the label.
    void retryOfAContinuationSendsItAgain() {
        Screen s(settingsDocument(10), testsupport::serviceLocalization("de"));
        testsupport::ScriptedReply cut;
        cut.body = "data: {\"chat_id\": 8}\n\ndata: {\"content\": \"One, two,\"}\n\n"
                   "data: {\"finish_reason\": \"length\"}\n\n";
        testsupport::ScriptedReply dropped;
        dropped.body = "data: {\"content\": \"never\"}\n\n";
        dropped.dropAfterBytes = 0;
        // Requests take the replies in this order: the prompt gets the cut answer and the
        // continuation the dropped one. The retry is request 2 and has no scripted reply, since
        // only what it sends matters.
        s.managers.server().enqueue(cut);
        s.managers.server().enqueue(dropped);
        s.enter(QStringLiteral("count"));
        QVERIFY(s.managers.clock().runUntil([&] { return s.screen.continueOffered(); }));
        s.screen.continueAnswer();
        s.managers.clock().drain();
        QVERIFY(s.managers.clock().runUntil([&] { return s.screen.retryOffered(); }));

        s.screen.retry();
        s.managers.clock().drain();
        QCOMPARE(s.sentFields(2).value("message"), s.sentFields(1).value("message"));
        // Equality with the first attempt alone would also hold if both fields were missing, so
        // the text is compared with the constant as well.
        QCOMPARE(s.sentFields(2).value("message"),
                 chat::ChatViewModel::continuationPrompt.toString());
        const auto& messages = s.session().chat()->messages;
        // The retry shows up under the button's label too. Showing the text that was sent would
        // put the instruction into the conversation.
        QCOMPARE(messages.last()->writer(), "user");
        QCOMPARE(messages.last()->message(), s.screen.continueLabel());
        QCOMPARE(s.screen.continueLabel(),
                 testsupport::serviceTexts("de").value("continue_generating").toString());
    }
};

QTEST_GUILESS_MAIN(TestChatScreen)
#include "tst_chatscreen.moc"
