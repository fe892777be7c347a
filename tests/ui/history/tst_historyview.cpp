// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuickTestWindow.h"
#include "ScreenFixture.h"
#include "history/ChatHistory.h"
#include "history/HistoryStore.h"
#include "ui/chat/ParlovaScreen.h"
#include "ui/chat/ViewModules.h"
#include "ui/entry/TextEntryPresenter.h"
#include "ui/history/HistoryScreen.h"
#include "ui/history/HistoryTimes.h"

#include <QTemporaryDir>

#include <algorithm>

using namespace history;
using testsupport::ManagerFixture;
using testsupport::QuickTestWindow;

namespace {

// Noon on 5 December 2026, local time: "now" for every list in these tests.
const QDateTime now(QDate(2026, 12, 5), QTime(12, 0));

// Three past chats: one this morning, one yesterday, one earlier this month.
void keepThreeChats(ChatHistory& history) {
    // Listed oldest first, so a list that merely kept the order of writing would fail the
    // newest-first tests. With now at noon on 5 December, the times are 3 December 11:00, 4
    // December 12:00 and 5 December 10:00.
    const struct {
        const char* key;
        const char* title;
        QDateTime when;
        qint64 chatId;
    } chats[] = {
        {"early", "Plan a trip to Rome", now.addDays(-2).addSecs(-3600), 700},
        {"yesterday", "What is 6 * 7?", now.addDays(-1), 800},
        {"today", "Hello there", now.addSecs(-7200), 900},
    };
    for (const auto& c : chats) {
        const QDateTime when = c.when.toUTC();
        // The chat is written first, since the changes after it refer to it by its key.
        history.write(change::NewChat{c.key, c.title, when});
        history.write(change::ChatId{c.key, c.chatId});
        history.write(
            change::AddMessage{c.key, 0, {1, "user", c.title, {}, QString("text")}, when});
        history.write(change::AddMessage{
            c.key,
            1,
            {41, "assistant", QString("**Answer** to ") + c.title, {}, QString("text")},
            when});
    }
    // Only "yesterday" ends in a failed request. The record takes position 2, after the prompt and
    // the answer, and has the chat's own time, so it does not change the order of the list.
    history.write(change::AddMessage{
        "yesterday", 2, {41, QString(failureWriter), {}, {}, {}}, now.addDays(-1).toUTC()});
}

// The chat screen's view in a real window, with a history of its own.
struct View {
    explicit View(QuickTestWindow::Shape shape = QuickTestWindow::Shape::Square,
                  QSize size = {198, 242})
        : window(size, shape) {
        // The file lies in this View's own temporary folder, so every View starts with an empty
        // history.
        history = std::make_unique<ChatHistory>(folder.filePath("chat-history.sqlite3"));
        root = window.load(
            "import QtQuick\nimport Parlova.Ui.Chat\nParlovaView { anchors.fill: parent }",
            {{"settingsManager", QVariant::fromValue<QObject*>(&managers.settings())},
             {"localizationManager", QVariant::fromValue<QObject*>(&managers.localization())},
             {"limitManager", QVariant::fromValue<QObject*>(&managers.limits())},
             {"presenter", QVariant::fromValue<QObject*>(&sheet)},
             {"chatHistory", QVariant::fromValue<QObject*>(history.get())}});
        // If the QML does not load, root and screen stay null.
        if (root) {
            root->setSize(size);
            screen = root->property("screen").value<ui::ParlovaScreen*>();
            // Without a fixed clock, "Yesterday" and the dates in the list would depend on the day
            // the tests run.
            screen->history()->setClock([] { return now; });
        }
        managers.clock().drain();
        settle();
    }

    // Events are handled before the grab, so the picture shows their effect, and positions read
    // afterwards belong to the scene as it was just drawn.
    void settle() {
        QCoreApplication::processEvents();
        window.grab();
    }
    void tap(QPointF at) {
        QTest::mouseClick(&window.window(), Qt::LeftButton, {}, at.toPoint());
        settle();
    }
    void tap(const QString& name) { tap(rectOf(name).center()); }
    // Gives the item's place in scene coordinates, the ones a mouse click on the window uses. An
    // item that is not found gives a null rectangle, whose centre is (0, 0).
    QRectF rectOf(const QString& name) {
        QQuickItem* it = window.find(name);
        return it ? QRectF(it->mapToScene({0, 0}), it->size()) : QRectF();
    }
    // isVisible() is also false when a parent item is hidden, so a button inside a closed page
    // counts as not shown.
    bool shows(const QString& name) {
        QQuickItem* it = window.find(name);
        return it && it->isVisible();
    }
    void openHistory() {
        // The two layouts offer the control differently: the welcome layout gives only its centre,
        // while the conversation has an item that can be found by name.
        tap(screen->welcomeShown() ? screen->historyControlCentre()
                                   : rectOf("conversationHistoryControl").center());
        // When this check fails it returns from openHistory() only, and the calling test goes on
        // to its own checks.
        QTRY_VERIFY(screen->history()->shown());
        settle();
    }
    // Keeps three chats and taps the newest in the list.
    void openNewestOfThreeChats() {
        keepThreeChats(*history);
        openHistory();
        QTRY_VERIFY(rows().size() == 3);
        // The rows share one object name, so this relies on find() giving the top one.
        tap(rectOf("historyRow").center());
    }
    // Each row's title and time, top to bottom, as drawn.
    QStringList rows() {
        QList<QQuickItem*> found;
        collect(window.find("historyList"), found);
        // Sorted by place on the screen, because the order of child items need not be the order in
        // which they are drawn from top to bottom.
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        QStringList lines;
        for (QQuickItem* row : found)
            lines << row->property("title").toString() + " · " + row->property("when").toString();
        return lines;
    }
    // Walks the visual children depth first, since a list's rows are child items of its content
    // and need not be its QObject children. Hidden rows are left out, so that the result holds
    // only what the user could see.
    static void collect(QQuickItem* item, QList<QQuickItem*>& found) {
        if (!item)
            return;
        if (item->objectName() == "historyRow" && item->isVisible())
            found << item;
        for (QQuickItem* child : item->childItems())
            collect(child, found);
    }
    // Reads the message model rather than the drawn bubbles, so the result also covers messages
    // scrolled out of view.
    QStringList writers() {
        QStringList texts;
        const ui::ParlovaScreen& s = *screen;
        for (int row = 0; row < s.messages()->rowCount(); ++row)
            texts
                << s.messages()->index(row, 0).data(chat::ChatMessagesModel::WriterRole).toString();
        return texts;
    }

    // Members are destroyed from the bottom up: the window goes first, while the history, sheet
    // and managers its QML refers to still exist, and the folder goes last, after the history
    // whose file it holds. Keep this order.
    QTemporaryDir folder;
    ManagerFixture managers;
    ui::TextEntryPresenter sheet;
    std::unique_ptr<ChatHistory> history;
    QuickTestWindow window;
    QQuickItem* root = nullptr;
    ui::ParlovaScreen* screen = nullptr;
};

} // namespace

// Each test that needs a screen builds its own View, so no chats or settings of the history carry
// over from one test or data row to the next.
class TestHistoryView : public QObject {
    Q_OBJECT
private slots:
    void timesAreTheDayTheyAreTold_data() {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("shown");
        // 7080 seconds are 1 hour 58 minutes, so noon becomes 10:02.
        QTest::newRow("this morning") << now.addSecs(-7080) << "en"
                                      << "10:02";
        QTest::newRow("just after midnight") << QDateTime(now.date(), QTime(0, 1)) << "en"
                                             << "00:01";
        // Only 12 hours and 1 minute before now, yet "Yesterday": the calendar day decides, not
        // whether 24 hours have passed.
        QTest::newRow("yesterday, late") << QDateTime(now.date().addDays(-1), QTime(23, 59)) << "en"
                                         << "Yesterday";
        QTest::newRow("earlier this year") << now.addDays(-2) << "en"
                                           << "3 Dec";
        QTest::newRow("German month") << now.addDays(-2) << "de"
                                      << "3 Dez.";
        QTest::newRow("Turkish month") << now.addDays(-2) << "tr"
                                       << "3 Ara";
        // The year is shown only when it differs from that of now; 3 December 2026 above goes
        // without it.
        QTest::newRow("last year") << QDateTime(QDate(2025, 3, 1), QTime(8, 0)) << "en"
                                   << "1 Mar 2025";
    }
    void timesAreTheDayTheyAreTold() {
        QFETCH(QDateTime, at);
        QFETCH(QString, language);
        QFETCH(QString, shown);
        // The time goes in as UTC while the expected text is local, so historyTime() has to
        // convert it before it compares days.
        QCOMPARE(ui::historyTime(at.toUTC(), now, QLocale(language), "Yesterday"), shown);
    }

    void listsThePastChatsNewestFirst_data() {
        QTest::addColumn<QuickTestWindow::Shape>("shape");
        QTest::addColumn<QString>("grab");
        QTest::newRow("square") << QuickTestWindow::Shape::Square << "history-list";
        QTest::newRow("round") << QuickTestWindow::Shape::Round << "history-list-round";
    }
    void listsThePastChatsNewestFirst() {
        QFETCH(QuickTestWindow::Shape, shape);
        QFETCH(QString, grab);
        View v(shape, shape == QuickTestWindow::Shape::Round ? QSize(242, 242) : QSize(198, 242));
        // The chats are written after the screen was given its history, so the list must pick up
        // changes made since then.
        keepThreeChats(*v.history);
        if (shape == QuickTestWindow::Shape::Round)
            v.window.keepGrab("welcome-round");
        v.openHistory();
        QCOMPARE(v.rows(), QStringList({"Hello there · 10:00", "What is 6 * 7? · Yesterday",
                                        "Plan a trip to Rome · 3 Dec"}));
        QVERIFY(v.shows("deleteAllButton"));
        QVERIFY(!v.shows("historyEmpty"));
        // Every row lies inside the screen's insets.
        const QRectF row = v.rectOf("historyRow");
        // The bound is the layout's own inset for this engine, not a fixed number; half a pixel
        // allows for rounding.
        QVERIFY(row.left() >= ui::ScreenScale::forEngine(&v.window.engine())->sideInset() - 0.5);
        v.window.keepGrab(grab);
    }

    void anEmptyHistorySaysSo() {
        View v;
        v.openHistory();
        QTRY_VERIFY(v.shows("historyEmpty"));
        QCOMPARE(v.window.find("historyEmpty")->property("text").toString(), "No chats yet");
        QVERIFY(v.rows().isEmpty());
        QVERIFY(!v.shows("deleteAllButton"));
    }

    void aSwipeFromTheLeftEdgeOpensIt() {
        View v;
        QWindow* window = &v.window.window();
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(2, 120));
        // The pointer moves in steps of 10 from the edge to 80, because a drag is recognised from
        // its moves; a press and a release alone would not show one.
        for (int x = 10; x <= 80; x += 10)
            QTest::mouseMove(window, QPoint(x, 120));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(80, 120));
        QTRY_VERIFY(v.screen->history()->shown());
    }

    // A tap opens the chat as it was left, its failed request as a notice; Send continues
    // it: the next request goes to the chat's number with the prompt.
    void aTappedChatShowsItsBubblesAndGoesOn() {
        View v;
        v.openNewestOfThreeChats();
        QTRY_VERIFY(!v.screen->history()->shown());
        // The newest chat has no failed request, so two writers here also prove that the right row
        // was tapped.
        QCOMPARE(v.writers(), QStringList({"user", "assistant"}));
        QVERIFY(!v.screen->welcomeShown());
        v.settle();
        v.window.keepGrab("history-opened-chat");

        v.openHistory();
        // 46 pixels below the centre of the top row lies the second one, "yesterday", the chat
        // that ends in a failure. A change of row height must keep this point inside that row.
        v.tap(v.rectOf("historyRow").center() + QPointF(0, 46));
        QTRY_COMPARE(v.writers(), QStringList({"user", "assistant", "failure"}));
        QTRY_VERIFY(v.shows("keptFailureNotice"));

        testsupport::ScriptedReply reply;
        reply.headers = {{"Content-Type", "text/event-stream"}};
        reply.body = "data: {\"content\": \"Still 42.\"}\n\ndata: {\"message_id\": 60}\n\n";
        // The reply is queued before the prompt is sent, so that the server has it ready when the
        // request arrives.
        v.managers.server().enqueue(reply);
        v.screen->send();
        v.sheet.submit("And times 2?");
        v.managers.clock().drain();
        QVERIFY(v.managers.server().waitForRequests(1));
        const testsupport::RecordedRequest request = v.managers.server().requests().first();
        QCOMPARE(request.path, "/api/message");
        // In the multipart body a blank line parts a field's name from its value. 800 is the
        // number kept for "yesterday"; 900 would mean that the chat opened first was still in use.
        QVERIFY(request.body.contains("name=\"chat\"\r\n\r\n800\r\n"));
        QVERIFY(request.body.contains("name=\"message\"\r\n\r\nAnd times 2?\r\n"));
        QVERIFY(v.managers.clock().runUntil([&] { return !v.screen->answerRunning(); }, 10000));
        QCOMPARE(v.writers(), QStringList({"user", "assistant", "failure", "user", "assistant"}));
        // Index 3 is the new prompt, after the three kept messages. Its id goes on from the
        // highest kept one: 41 + 1 = 42.
        QCOMPARE(v.screen->viewModel().chat()->messages.at(3)->id(), 42);
        // The new turn is kept in the same chat, which is now the newest.
        v.history->flush();
        QCOMPARE(v.history->chats().first().key, "yesterday");
    }

    void clearStartsANewChatAndKeepsTheOpenedOne() {
        View v;
        v.openNewestOfThreeChats();
        QTRY_VERIFY(!v.screen->welcomeShown());
        v.screen->clear();
        QVERIFY(v.screen->welcomeShown());
        // An empty id, where the opened chat had 900, shows that the screen has let go of that
        // chat, while all three remain in the history.
        QVERIFY(!v.screen->viewModel().chat()->id);
        QCOMPARE(v.history->chats().size(), 3);
    }

    void deletingAsksFirst_data() {
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QStringList>("left");
        const QStringList everything{"Hello there · 10:00", "What is 6 * 7? · Yesterday",
                                     "Plan a trip to Rome · 3 Dec"};
        QTest::newRow("one, cancelled") << false << false << everything;
        QTest::newRow("one, confirmed")
            << false << true
            << QStringList({"What is 6 * 7? · Yesterday", "Plan a trip to Rome · 3 Dec"});
        QTest::newRow("all, cancelled") << true << false << everything;
        QTest::newRow("all, confirmed") << true << true << QStringList();
    }
    void deletingAsksFirst() {
        QFETCH(bool, all);
        QFETCH(bool, confirmed);
        QFETCH(QStringList, left);
        View v;
        keepThreeChats(*v.history);
        v.openHistory();
        QTRY_VERIFY(v.rows().size() == 3);
        if (all) {
            v.tap("deleteAllButton");
        } else {
            // The row's long press, as Qt reports it: a real press held in the tests' offscreen
            // window was sometimes taken for no hold at all on a loaded machine.
            QQuickItem* area = v.window.find("historyRowArea");
            QVERIFY(area);
            void* noEvent = nullptr;
            // The signal's parameter type is private to Qt Quick, so it is named as a string and
            // given a null pointer. QGenericArgument takes the address of the value, hence
            // &noEvent. The row's handler must therefore not read the event.
            QVERIFY(QMetaObject::invokeMethod(area, "pressAndHold",
                                              QGenericArgument("QQuickMouseEvent*", &noEvent)));
        }
        QTRY_VERIFY(v.shows("historyConfirm"));
        QCOMPARE(v.window.find("confirmQuestion")->property("text").toString(),
                 all ? "Delete all chats?" : "Delete this chat?");
        v.tap(confirmed ? "confirmButton" : "cancelButton");
        // The question must be gone as soon as the tap is handled, whereas the list may take a
        // while to follow, so only the rows are waited for.
        QVERIFY(!v.shows("historyConfirm"));
        QTRY_COMPARE(v.rows(), left);
        v.history->flush();
        // A second store opened on the same file shows that the deletion reached the disk and not
        // just the list; the flush before it lets pending writes finish.
        QCOMPARE(HistoryStore(v.folder.filePath("chat-history.sqlite3")).chats().size(),
                 left.size());
    }

    // Deleting the chat on the screen closes it: the welcome layout shows again.
    void deletingTheOpenChatClosesIt() {
        View v;
        v.openNewestOfThreeChats();
        QTRY_VERIFY(!v.screen->welcomeShown());
        v.openHistory();
        // Row 0 is the newest chat, the one that is open. The call goes straight to the list's
        // model, as the long press has its own test.
        v.screen->history()->askToDelete(0);
        QTRY_VERIFY(v.shows("historyConfirm"));
        v.tap("confirmButton");
        QTRY_COMPARE(v.rows().size(), 2);
        QVERIFY(v.screen->welcomeShown());
        QVERIFY(v.writers().isEmpty());
    }

    // A history that cannot be written: once its tries are used up, the conversation says
    // that its chat is not being kept.
    void aChatThatIsNotKeptSaysSo() {
        View v;
        // A file where the history's folder would be: nothing can be kept there.
        QFile blocking(v.folder.filePath("a-file"));
        QVERIFY(blocking.open(QIODevice::WriteOnly));
        blocking.close();
        // A folder cannot be created below a plain file, whatever rights the user has, so writing
        // fails even when the tests run as root.
        ChatHistory unwritable(blocking.fileName() + "/parlova-watch/chat-history.sqlite3");
        v.screen->setChatHistory(&unwritable);
        QVERIFY(!v.shows("historyNotice"));

        testsupport::ScriptedReply reply;
        reply.headers = {{"Content-Type", "text/event-stream"}};
        reply.body = "data: {\"content\": \"Hello to you.\"}\n\ndata: {\"message_id\": 2}\n\n";
        v.managers.server().enqueue(reply);
        v.screen->send();
        v.sheet.submit("Hello");
        v.managers.clock().drain();
        QVERIFY(v.managers.clock().runUntil([&] { return !v.screen->answerRunning(); }, 10000));
        // The macro evaluates the lambda anew at every poll, so each poll moves the virtual clock
        // on by the last retry delay and then looks again. The real time between polls lets the
        // history's work go on; 30000 is the limit in real milliseconds.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                v.managers.clock().advance(ChatHistory::retryDelays.back());
                return !v.screen->history()->chatKept();
            }(),
            30000);
        v.settle();
        QVERIFY(v.shows("historyNotice"));
        QCOMPARE(v.window.find("historyNotice")->property("text").toString(),
                 "This chat is not being kept: the history cannot be written.");
        v.window.keepGrab("history-not-kept");
        // The unwritable history is declared after the View and so is destroyed before it; the
        // screen has to let go of it first.
        v.screen->setChatHistory(nullptr);
    }
};

QTEST_MAIN(TestHistoryView)
#include "tst_historyview.moc"
