// SPDX-License-Identifier: GPL-3.0-or-later
// When an answer of the chat screen ends while the window is not the active one, a desktop
// notification says so, and choosing it raises the window at that answer. Against a
// notification service of the test's own on a private session bus.
#include "FakeNotificationService.h"
#include "KeyringSession.h"
#include "ScreenFixture.h"
#include "app/AnswerNotifications.h"
#include "devices/DesktopNotifications.h"
#include "ui/chat/ParlovaScreen.h"
#include "ui/chat/ShownScreens.h"
#include "ui/entry/TextEntryPresenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using testsupport::FakeNotificationService;
using testsupport::ManagerFixture;
using testsupport::settingsDocument;

namespace {

// A call to the notification service and back: the bus keeps the order of one sender's
// messages, so what the service sent before its answer has been handled once this returns.
bool roundTrip() {
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusPendingCallWatcher answer(QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                       service, QStringLiteral("GetServerInformation"))));
    if (!QTest::qWaitFor([&] { return answer.isFinished(); }))
        return false;
    QCoreApplication::processEvents();
    return true;
}

bool activate(QWindow& window) {
    window.requestActivate();
    return QTest::qWaitForWindowActive(&window);
}

// The chat screen in the watch window, another window the person may switch to, and the
// notifications between them.
struct Watch {
    explicit Watch(QByteArray settings = settingsDocument(10)) : managers(std::move(settings)) {
        screen.setSettingsManager(&managers.settings());
        screen.setLocalizationManager(&managers.localization());
        screen.setLimitManager(&managers.limits());
        screen.setPresenter(&sheet);
        screens.setChat(&screen);
        for (QWindow* shown : {&window, &elsewhere}) {
            shown->resize(100, 100);
            shown->show();
        }
        managers.clock().drain();
        // Once the service has said what it draws, a notice goes out at once.
        ready = roundTrip();
    }

    // The person sends `prompt`, and the service answers with `status` and `body`.
    void ask(const QString& prompt, const QByteArray& body, bool dropped = false,
             int status = 200) {
        testsupport::ScriptedReply reply;
        reply.status = status;
        reply.body = body;
        if (dropped)
            reply.dropAfterBytes = 0;
        managers.server().enqueue(reply);
        screen.send();
        sheet.complete(prompt);
        managers.clock().drain();
    }
    bool answered() {
        return managers.clock().runUntil([&] { return !screen.answerRunning(); });
    }

    FakeNotificationService service;
    ManagerFixture managers;
    bool ready = false;
    ui::TextEntryPresenter sheet;
    ui::ParlovaScreen screen;
    ui::ShownScreens screens;
    QWindow window;
    QWindow elsewhere;
    devices::DesktopNotifications notifications{"Parlova", "org.parlova.watch"};
    app::AnswerNotifications answers{screens, window, notifications, "Parlova"};
};

// A whole answer as server-sent events.
QByteArray answer(const QString& markdown) {
    return "data: {\"content\": " +
           QJsonDocument(QJsonArray{markdown}).toJson(QJsonDocument::Compact).mid(1).chopped(1) +
           "}\n\ndata: {\"message_id\": 2}\n\n";
}

} // namespace

class TestAnswerNotifications : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(FakeNotificationService().isRegistered()); }

    // What the notification says, and that there is none while the person looks at the
    // window.
    void postedOnlyWhileTheWindowIsNotActive_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("windowActive");
        QTest::addColumn<QStringList>("bodies");
        QTest::newRow("answer, window active") << settingsDocument(10) << answer("Forty-two.")
                                               << false << 200 << true << QStringList{};
        QTest::newRow("answer, another window active")
            << settingsDocument(10) << answer("**Six** times *seven*\n\nis 42.") << false << 200
            << false << QStringList{"Six times seven"};
        QTest::newRow("answer starting with code")
            << settingsDocument(10) << answer("\n```sh\nls -l\n```\nLists files.") << false << 200
            << false << QStringList{"ls -l"};
        QTest::newRow("failed answer") << settingsDocument(10) << answer("never") << true << 200
                                       << false << QStringList{"Something went wrong."};
        QTest::newRow("empty answer") << settingsDocument(10) << QByteArray() << false << 200
                                      << false << QStringList{"Something went wrong."};
        QTest::newRow("refused prompt") << settingsDocument(0) << QByteArray() << false << 200
                                        << false << QStringList{"Limit Reached"};
        QTest::newRow("failed answer, window active")
            << settingsDocument(10) << answer("never") << true << 200 << true << QStringList{};
        QTest::newRow("answer cut off before its end")
            << settingsDocument(10) << QByteArray("data: {\"content\": \"One, two\"}\n\n") << false
            << 200 << false << QStringList{"Something went wrong."};
        QTest::newRow("error status")
            << settingsDocument(10) << QByteArray(R"({"error":"no chat 1 of this user"})") << false
            << 404 << false << QStringList{"Something went wrong."};
    }
    void postedOnlyWhileTheWindowIsNotActive() {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, body);
        QFETCH(bool, dropped);
        QFETCH(int, status);
        QFETCH(bool, windowActive);
        QFETCH(QStringList, bodies);
        Watch watch(settings);
        QVERIFY(watch.ready);
        QVERIFY(activate(windowActive ? watch.window : watch.elsewhere));
        watch.ask("What is 6 * 7?", body, dropped, status);
        QVERIFY(watch.answered());
        QVERIFY(roundTrip());
        QStringList received;
        for (const testsupport::ReceivedNotice& notice : watch.service.received()) {
            QCOMPARE(notice.summary, "Parlova");
            QCOMPARE(notice.actions, (QStringList{"default", "Show"}));
            received << notice.body;
        }
        QCOMPARE(received, bodies);
    }

    // The next answer's notification takes the place of the last one; choosing it brings the
    // window up with that answer at the top of the view, however far the person had moved.
    void theNextReplacesItAndChoosingItRaisesTheWindowAtThatAnswer() {
        Watch watch;
        QVERIFY(watch.ready);
        QVERIFY(activate(watch.elsewhere));
        watch.ask("first", answer("One."));
        QVERIFY(watch.answered());
        watch.ask("second", answer("Two.\nMore about two."));
        QVERIFY(watch.answered());
        QVERIFY(roundTrip());
        const QList<testsupport::ReceivedNotice>& received = watch.service.received();
        QCOMPARE(received.size(), 2);
        QCOMPARE(received.at(1).body, "Two.");
        QCOMPARE(received.at(1).replacesId, received.at(0).id);

        QSignalSpy positioned(&watch.screen, &ui::ParlovaScreen::blockPositionRequested);
        watch.service.invokeAction(received.at(1).id, "default");
        QVERIFY(roundTrip());
        QVERIFY(QTest::qWaitForWindowActive(&watch.window));
        QCOMPARE(positioned.size(), 1);
        // Rows: first, One., second, Two.: the second answer is the fourth message.
        QCOMPARE(positioned.first().first().toInt(), watch.screen.blocks()->firstRowOf(3));
        QCOMPARE(watch.screen.blocks()->block(positioned.first().first().toInt()),
                 "Two.\nMore about two.");
        QVERIFY(!watch.screen.followingEnd());
    }
};

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    return testsupport::runWithPrivateBus(argc, argv, [&] {
        TestAnswerNotifications test;
        return QTest::qExec(&test, argc, argv);
    });
}
#include "tst_answernotifications.moc"
