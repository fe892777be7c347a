// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop notifications against a notification service of the test's own on a private
// session bus.
#include "DiagnosticsCapture.h"
#include "FakeNotificationService.h"
#include "KeyringSession.h"
#include "devices/DesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::FakeNotificationService;

namespace {

const devices::Notice notice{"Parlova", "Six times seven is 42.", "Show"};

// A call to `service` and back: the bus keeps the order of one sender's messages, so what
// that service sent this process before its answer has been handled once this returns.
bool roundTrip(const QString& service = "org.freedesktop.Notifications") {
    const bool toBus = service == "org.freedesktop.DBus";
    const QDBusMessage call =
        toBus ? QDBusMessage::createMethodCall(service, "/org/freedesktop/DBus", service, "GetId")
              : QDBusMessage::createMethodCall(service, "/org/freedesktop/Notifications", service,
                                               "GetServerInformation");
    QDBusPendingCallWatcher answer(QDBusConnection::sessionBus().asyncCall(call));
    if (!QTest::qWaitFor([&] { return answer.isFinished(); }))
        return false;
    QCoreApplication::processEvents();
    return true;
}

std::unique_ptr<devices::DesktopNotifications> notifications() {
    return std::make_unique<devices::DesktopNotifications>("Parlova", "org.parlova.watch");
}

} // namespace

class TestDesktopNotifications : public QObject {
    Q_OBJECT

private slots:
    // Each notice replaces the one before it, so the person sees the latest only; one closed
    // by the person is not replaced but followed by a new one.
    void everyNoticeReplacesTheOneBefore_data() {
        QTest::addColumn<bool>("closedBetween");
        QTest::addColumn<uint>("secondReplaces");
        QTest::newRow("still shown") << false << 1u;
        QTest::newRow("closed by the person") << true << 0u;
    }
    void everyNoticeReplacesTheOneBefore() {
        QFETCH(bool, closedBetween);
        QFETCH(uint, secondReplaces);
        FakeNotificationService service;
        QVERIFY(service.isRegistered());
        const auto shown = notifications();
        shown->show(notice);
        QTRY_COMPARE(service.received().size(), 1);
        const testsupport::ReceivedNotice first = service.received().first();
        QCOMPARE(first.appName, "Parlova");
        QCOMPARE(first.appIcon, "org.parlova.watch");
        QCOMPARE(first.hints.value("desktop-entry").toString(), "org.parlova.watch");
        QCOMPARE(first.summary, "Parlova");
        QCOMPARE(first.body, notice.body);
        QCOMPARE(first.actions, (QStringList{"default", "Show"}));
        QCOMPARE(first.replacesId, 0u);

        QVERIFY(roundTrip());
        if (closedBetween) {
            service.close(first.id);
            QVERIFY(roundTrip());
        }
        shown->show({"Parlova", "Something went wrong.", "Show"});
        QTRY_COMPARE(service.received().size(), 2);
        QCOMPARE(service.received().at(1).replacesId, secondReplaces);
        QCOMPARE(service.received().at(1).body, "Something went wrong.");
    }

    // Two answers end before the service has answered the first notice: the second still
    // replaces it instead of standing beside it.
    void aNoticeWhileTheFirstIsOnItsWayReplacesIt() {
        FakeNotificationService service;
        const auto shown = notifications();
        // Once the service has said what it draws.
        QVERIFY(roundTrip());
        shown->show(notice);
        shown->show({"Parlova", "second", "Show"});
        shown->show({"Parlova", "third", "Show"});
        QTRY_COMPARE(service.received().size(), 2);
        QCOMPARE(service.received().at(1).body, "third");
        QCOMPARE(service.received().at(1).replacesId, service.received().at(0).id);
    }

    // A service that draws markup would draw an answer's own marks; it gets them escaped.
    void plainTextStaysPlainWhereTheServiceDrawsMarkup_data() {
        QTest::addColumn<bool>("bodyMarkup");
        QTest::addColumn<QString>("sent");
        QTest::newRow("service draws markup") << true << "a &lt;b&gt; &amp; c";
        QTest::newRow("service draws text") << false << "a <b> & c";
    }
    void plainTextStaysPlainWhereTheServiceDrawsMarkup() {
        QFETCH(bool, bodyMarkup);
        QFETCH(QString, sent);
        FakeNotificationService service(bodyMarkup);
        const auto shown = notifications();
        shown->show({"Parlova", "a <b> & c", "Show"});
        QTRY_COMPARE(service.received().size(), 1);
        QCOMPARE(service.received().first().body, sent);
    }

    // Every client of the service hears every ActionInvoked: only the default action of our
    // own notice counts.
    void onlyTheDefaultActionOfOurNoticeActivates_data() {
        QTest::addColumn<int>("idOffset");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("activates");
        QTest::newRow("our notice, default") << 0 << "default" << true;
        QTest::newRow("another client's notice") << 7 << "default" << false;
        QTest::newRow("our notice, another action") << 0 << "reply" << false;
    }
    void onlyTheDefaultActionOfOurNoticeActivates() {
        QFETCH(int, idOffset);
        QFETCH(QString, action);
        QFETCH(bool, activates);
        FakeNotificationService service;
        const auto shown = notifications();
        QSignalSpy activated(shown.get(), &devices::DesktopNotifications::activated);
        shown->show(notice);
        QTRY_COMPARE(service.received().size(), 1);
        QVERIFY(roundTrip());
        service.invokeAction(service.received().first().id + uint(idOffset), action);
        QVERIFY(roundTrip());
        QCOMPARE(activated.size(), activates ? 1 : 0);
    }

    // No notification service on the bus: one diagnostic line, however many notices.
    void withoutAServiceOneDiagnosticLine() {
        testsupport::DiagnosticsCapture diagnostics;
        const auto shown = notifications();
        shown->show(notice);
        shown->show(notice);
        QTRY_VERIFY(!diagnostics.lines().isEmpty());
        QVERIFY(roundTrip("org.freedesktop.DBus"));
        shown->show(notice);
        QVERIFY(roundTrip("org.freedesktop.DBus"));
        // The error is the bus's: no such name, or a service it was told to start did not.
        QCOMPARE(diagnostics.lines().size(), 1);
        static const QRegularExpression line(
            "^Notifications: not shown, no notification service "
            "\\(org\\.freedesktop\\.DBus\\.Error\\.[A-Za-z.]+\\)$");
        QVERIFY2(line.match(diagnostics.lines().first()).hasMatch(),
                 qPrintable(diagnostics.lines().first()));
    }
};

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return testsupport::runWithPrivateBus(argc, argv, [&] {
        TestDesktopNotifications test;
        return QTest::qExec(&test, argc, argv);
    });
}
#include "tst_desktopnotifications.moc"
