// SPDX-License-Identifier: GPL-3.0-or-later
#include "Companion.h"
#include "DiagnosticsCapture.h"
#include "RawPhone.h"
#include "ScriptedLink.h"
#include "ThisExecutable.h"
#include "VirtualClock.h"
#include "phonelink/PhoneLinkServer.h"
#include "phonelink/WatchConnectionManager.h"
#include "platform/Diagnostics.h"
#include "platform/Preferences.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using phonelink::WatchConnectionManager;
using phonelink::phoneframe::Channel;
using testsupport::ScriptedLink;

namespace {

// Captured lines are compared as whole strings, so these texts must match the manager's output
// character for character. The first two are written while the manager is being constructed, the
// third by startConnectionWait().
const QString initializing = "Watch: WatchConnectionManager initializing";
const QString sessionActivated = "Watch: WCSession activated";
const QString waitStarts = "Watch: Starting connection wait";
// Shared by main(), which looks for it, and by the phone log test, which starts this executable
// with it.
constexpr char printLogsArgument[] = "--print-phone-logs";

// This executable's other mode: a watch that prints the phone's logs from the preferences file,
// in a process of its own as the watch and the phone are.
int printPhoneLogs(const QString& file) {
    // The shared preferences are pointed at the given file before anything reads them, so the
    // order of these calls matters.
    platform::Preferences::setSharedFile(file);
    WatchConnectionManager::printPhoneLogs();
    // Any pending change is written out before the process ends, so the parent's comparison of the
    // file's bytes would show it.
    platform::Preferences::shared().sync();
    return 0;
}

// The identifier signs a device in, so the lines show only its fingerprint.
QString shown(const QString& deviceId) {
    return platform::fingerprint(deviceId);
}

// Builds the text a payload has in a log line. The payload is taken by value, so swapping in the
// fingerprint leaves the caller's object alone. QJsonObject keeps its keys sorted, which makes the
// compact text the same on every run.
QString printed(QJsonObject payload) {
    // Only a text identifier is replaced, and an empty text counts as one. A number such as 42
    // stays readable in the expected line.
    if (payload.value("deviceID").isString())
        payload.insert("deviceID", shown(payload.value("deviceID").toString()));
    return QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
}

} // namespace

// Qt Test runs init() and cleanup() around each test and each data row, so no state carries over
// in the members. Tests that call startWatch() go through a real server on a socket in the
// temporary folder; those with a ScriptedLink or a null link build their own manager and leave
// link_ and manager_ null. Time passes through the virtual clock, so the waits of several seconds
// are stepped through by hand.
class TestWatchConnectionManager : public QObject {
    Q_OBJECT

    // Declared in the order they must be built; they go in reverse.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<testsupport::DiagnosticsCapture> capture_;
    std::unique_ptr<testsupport::VirtualClock> clock_;
    std::unique_ptr<phonelink::PhoneLinkServer> link_;
    // Holds a plain pointer to link_, so it has to be destroyed before it.
    std::unique_ptr<WatchConnectionManager> manager_;

    QString socketPath() const { return dir_->filePath("run/phone-link"); }
    QString contextFile() const { return dir_->filePath("data/context.json"); }

    // Activation starts inside the manager's constructor. Whatever a test wants found at start-up,
    // such as a stored context or a blocked socket folder, must be in place before this call.
    void startWatch() {
        link_ = std::make_unique<phonelink::PhoneLinkServer>(
            socketPath(), phonelink::PhoneLinkContextStore(contextFile()));
        manager_ = std::make_unique<WatchConnectionManager>(link_.get());
    }
    // The line has to match in full, because QStringList::contains compares entire strings.
    bool waitForLine(const QString& line) {
        return clock_->runUntil([&] { return capture_->lines().contains(line); }, 10000);
    }
    // Waits for both lines that follow a successful activation. It reads the captured lines and
    // not manager_, so it also serves a test that builds its own manager.
    bool waitActivated() {
        return waitForLine("Watch: Session activation completed - state: 2, error: nil") &&
               clock_->runUntil([&] {
                   // Only the start of this line is given, since the rest depends on the stored
                   // context.
                   return capture_->contains("Watch: Application context after activation:");
               });
    }
    // The lines written since the last call.
    QStringList newLines() {
        // Each call consumes what it returns: after a call that saw three lines, two more lines
        // make the next call return just those two. Tests also call it and drop the result to
        // discard the lines of their set-up.
        const QStringList all = capture_->lines();
        const QStringList fresh = all.mid(seen_);
        seen_ = all.size();
        return fresh;
    }
    // How many captured lines have been handed out. It is an index into the current capture, so
    // init() sets it back to 0 along with the new capture.
    qsizetype seen_ = 0;

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        // The capture must exist before a manager does, because the constructor already writes
        // lines that tests compare.
        capture_ = std::make_unique<testsupport::DiagnosticsCapture>();
        clock_ = std::make_unique<testsupport::VirtualClock>();
        seen_ = 0;
    }
    // Runs after a failed test too. The manager goes before the link it points to, and the folder
    // goes last because the socket and the context file are inside it.
    void cleanup() {
        manager_.reset();
        link_.reset();
        clock_.reset();
        capture_.reset();
        dir_.reset();
    }

    void constructionActivatesAndOffersStoredContext() {
        const QJsonObject stored{{"deviceID", "stored-id"}, {"theme", "dark"}};
        // save() gives a value that tests false on success, hence the negation.
        QVERIFY(!phonelink::PhoneLinkContextStore(contextFile()).save(stored));
        startWatch();
        QCOMPARE(newLines(), (QStringList{initializing,
                                          "Watch: Initial application context: " + printed(stored),
                                          sessionActivated}));
        // Nothing has run on the main queue yet, so the stored identifier has been logged as part
        // of the context but not taken over.
        QVERIFY(!manager_->isPhoneReachable());
        QCOMPARE(manager_->deviceId(), std::nullopt);
        QVERIFY(manager_->deviceIdValue().isNull());
        // The flag is true from construction on, before any call to startConnectionWait().
        QVERIFY(manager_->waitingForConnection());

        QSignalSpy deviceIdChanges(manager_.get(), &WatchConnectionManager::deviceIdChanged);
        QVERIFY(clock_->runUntil([&] { return manager_->deviceId().has_value(); }));
        QCOMPARE(newLines(),
                 (QStringList{"Watch: Session activation completed - state: 2, error: nil",
                              "Watch: Application context after activation: " + printed(stored),
                              "Watch: Found deviceId in context: " + shown("stored-id")}));
        QCOMPARE(manager_->deviceId(), QString("stored-id"));
        QCOMPARE(manager_->deviceIdValue(), QVariant("stored-id"));
        QCOMPARE(deviceIdChanges.size(), 1);
        // Activation alone does not make the phone reachable; no phone has connected in this test.
        QVERIFY(!manager_->isPhoneReachable());
    }

    void storedContextWithoutTextIdentifierIsOnlyLogged() {
        const QJsonObject stored{{"deviceID", 42}};
        QVERIFY(!phonelink::PhoneLinkContextStore(contextFile()).save(stored));
        startWatch();
        QVERIFY(waitActivated());
        // The first three lines come from construction. Exactly two may follow, so a "Found
        // deviceId" line for the number 42 would fail the comparison.
        QCOMPARE(newLines().mid(3),
                 (QStringList{"Watch: Session activation completed - state: 2, error: nil",
                              "Watch: Application context after activation: " + printed(stored)}));
        QCOMPARE(manager_->deviceId(), std::nullopt);
    }

    void failedActivationOnlyLogs() {
        QFile blocker(dir_->filePath("run")); // the socket's folder cannot be made
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // A usable identifier is stored on purpose: after a failed activation it must not be taken
        // over, which the last check confirms.
        QVERIFY(!phonelink::PhoneLinkContextStore(contextFile()).save({{"deviceID", "kept"}}));
        startWatch();
        // Three lines from construction and one for the completed activation make four, so the
        // completion is at index 3.
        QVERIFY(clock_->runUntil([&] { return capture_->lines().size() == 4; }));
        const QString prefix = "Watch: Session activation completed - state: 0, error: ";
        const QString completed = capture_->lines().at(3);
        // The wording of the error is left open. It only has to be present and must not be the
        // "nil" of a success.
        QVERIFY2(completed.startsWith(prefix) && completed.size() > prefix.size() &&
                     !completed.endsWith("nil"),
                 qPrintable(completed));
        // Gives late work a second to show itself; the count must still be four.
        clock_->advance(1.0);
        QCOMPARE(capture_->lines().size(), 4);
        QCOMPARE(manager_->deviceId(), std::nullopt);
    }

    void applicationLinkListensInTheRuntimeDir() {
        // Both variables must be set before the manager is built, since its default constructor
        // uses the application's own link, whose socket and context file are looked for under
        // these folders below.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_->filePath("runtime")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir_->filePath("share")));
        QVERIFY(QDir().mkpath(dir_->filePath("runtime")));
        QVERIFY(phonelink::PhoneLink::isSupported());
        WatchConnectionManager manager;
        QVERIFY(waitActivated());
        RawPhone phone;
        QVERIFY(phone.connectTo(dir_->filePath("runtime/parlova-watch/phone-link")));
        phone.send(Channel::ApplicationContext, {{"deviceID", "app"}});
        QVERIFY(clock_->runUntil([&] { return manager.deviceId() == QString("app"); }));
        // The context that arrived over the socket has also been written to disk. The "share"
        // folder was not created by this test.
        QVERIFY(QFile::exists(dir_->filePath("share/parlova-watch/phone-link-context.json")));
    }

    void unsupportedLinkStillEndsTheWait() {
        // With a null link there is no activation and no context line, yet the wait below must run
        // its full length and clear the flag.
        WatchConnectionManager manager(nullptr);
        QCOMPARE(newLines(), QStringList{initializing});
        manager.startConnectionWait();
        clock_->advance(5.0);
        QStringList expected{waitStarts};
        // Check 5 and the closing line both fall on the fifth second, so one advance of 5.0 yields
        // all seven lines.
        for (int i = 1; i <= 5; ++i)
            expected << QString("Watch: Check %1: isReachable = false, deviceId = nil").arg(i);
        expected << "Watch: Connection wait finished. isReachable = false, deviceId = nil";
        QCOMPARE(newLines(), expected);
        QVERIFY(!manager.waitingForConnection());
        QVERIFY(!manager.isPhoneReachable());
    }

    // Four channels with four payloads each give sixteen rows.
    void everyChannelTakesTextIdentifiers_data() {
        QTest::addColumn<QString>("channel"); // the companion's name for it
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("receivedLine");
        // Before the identifier's fingerprint; empty: no identifier expected.
        QTest::addColumn<QString>("identifierLine");
        // The companion is given its identifier as a text argument, so the rows with a number or
        // without the key are sent through RawPhone instead.
        QTest::addColumn<bool>("viaCompanion");

        const struct {
            const char* name;
            const char* received;
            const char* setting;
        } channels[] = {
            {"context", "Watch: Received new application context:",
             "Watch: Setting deviceId from new context:"},
            {"userinfo", "Watch: Received user info:", "Watch: Setting deviceId from user info:"},
            {"message", "Watch: Received message:", "Watch: Setting deviceId from message:"},
            {"message-reply", "Watch: Received message with reply handler:",
             "Watch: Setting deviceId from message with reply:"},
        };
        for (const auto& c : channels) {
            const QString name = c.name;
            QTest::addRow("%s, text", c.name) << name << QJsonObject{{"deviceID", "dev-7"}}
                                              << QString(c.received) << QString(c.setting) << true;
            // An empty text is still a text: it is logged and set, unlike a missing identifier.
            QTest::addRow("%s, empty text", c.name)
                << name << QJsonObject{{"deviceID", ""}} << QString(c.received)
                << QString(c.setting) << true;
            QTest::addRow("%s, number", c.name) << name << QJsonObject{{"deviceID", 1234}}
                                                << QString(c.received) << QString() << false;
            // The key differs only in the case of one letter, which is enough for it not to count.
            QTest::addRow("%s, absent", c.name) << name << QJsonObject{{"deviceid", "wrong key"}}
                                                << QString(c.received) << QString() << false;
        }
    }
    void everyChannelTakesTextIdentifiers() {
        QFETCH(QString, channel);
        QFETCH(QJsonObject, payload);
        QFETCH(QString, receivedLine);
        QFETCH(QString, identifierLine);
        QFETCH(bool, viaCompanion);
        startWatch();
        QVERIFY(waitActivated());
        const bool wantsReply = channel == "message-reply";
        const QString expectedLine = receivedLine + " " + printed(payload);

        if (viaCompanion) {
            Companion phone(dir_->filePath("phone"),
                            {"--once", "--socket", socketPath(), "--channel", channel,
                             "--device-id", payload.value("deviceID").toString()});
            QCOMPARE(phone.finish(), 0);
            const QStringList replies = phone.outputLines().filter("Reply: ");
            // Just the message that asks for a reply gets one. On the other channels an unexpected
            // reply would fail here.
            QCOMPARE(replies,
                     wantsReply ? QStringList{R"(Reply: {"status":"received"})"} : QStringList{});
        } else {
            RawPhone phone;
            QVERIFY(phone.connectTo(socketPath()));
            // Both kinds of message use the same wire channel. What sets them apart is the reply
            // number passed to send().
            const std::map<QString, Channel> wire{{"context", Channel::ApplicationContext},
                                                  {"userinfo", Channel::UserInfo},
                                                  {"message", Channel::Message},
                                                  {"message-reply", Channel::Message}};
            phone.send(wire.at(channel), payload,
                       wantsReply ? std::optional<qint64>(3) : std::nullopt);
            // The number sent with the message, 3, must come back as replyTo so that the phone can
            // match the answer to its request.
            if (wantsReply)
                QCOMPARE(phone.readLine(),
                         QByteArray(R"({"payload":{"status":"received"},"replyTo":3})"));
        }
        QVERIFY(waitForLine(expectedLine));
        const QStringList lines = capture_->lines();
        const qsizetype at = lines.indexOf(expectedLine);
        const QString identifier = payload.value("deviceID").toString();
        // The raw identifier may not appear in any line. The empty case is skipped because every
        // string contains the empty string. The number 1234 is skipped as well, since toString()
        // gives an empty text for it.
        if (!identifier.isEmpty())
            QVERIFY2(lines.filter(identifier).isEmpty(), qPrintable(lines.join('\n')));
        if (identifierLine.isEmpty()) {
            QVERIFY(!lines.filter("Watch: Setting deviceId").size());
            // Queued work is run first; otherwise the property could be unset merely because its
            // turn had not come.
            clock_->drain();
            QCOMPARE(manager_->deviceId(), std::nullopt);
        } else {
            QCOMPARE(lines.value(at + 1), identifierLine + " " + shown(identifier));
            QVERIFY(clock_->runUntil([&] { return manager_->deviceId().has_value(); }));
            // For the empty text this compares an optional holding "" with "", which is different
            // from the nullopt of the rows above.
            QCOMPARE(manager_->deviceId(), payload.value("deviceID").toString());
        }
    }

    void identifierIsSetOnlyOnTheMainQueue() {
        startWatch();
        QVERIFY(waitActivated());
        RawPhone phone;
        QVERIFY(phone.connectTo(socketPath()));
        phone.send(Channel::UserInfo, {{"deviceID", "first"}});
        phone.send(Channel::Message, {{"deviceID", "second"}});
        // Written on the link's thread; the property waits for the main queue.
        QTRY_VERIFY(
            capture_->lines().contains("Watch: Setting deviceId from message: " + shown("second")));
        QCOMPARE(manager_->deviceId(), std::nullopt);
        QSignalSpy changes(manager_.get(), &WatchConnectionManager::deviceIdChanged);
        clock_->drain();
        // Both queued changes run in the order they were sent, so the later identifier is the one
        // that stays.
        QCOMPARE(manager_->deviceId(), QString("second"));
        QCOMPARE(changes.size(), 2); // first, then replaced
    }

    void reachabilityFollowsThePhone() {
        startWatch();
        QVERIFY(waitActivated());
        newLines();
        QSignalSpy changes(manager_.get(), &WatchConnectionManager::isPhoneReachableChanged);
        // Held by pointer so that the phone can be disconnected in the middle of the test.
        auto phone = std::make_unique<RawPhone>();
        QVERIFY(phone->connectTo(socketPath()));
        QVERIFY(clock_->runUntil([&] { return manager_->isPhoneReachable(); }));
        phone.reset();
        QVERIFY(clock_->runUntil([&] { return !manager_->isPhoneReachable(); }));
        QCOMPARE(newLines(), (QStringList{"Watch: Reachability changed to: true",
                                          "Watch: Reachability changed to: false"}));
        QCOMPARE(changes.size(), 2);
    }

    void fastPathWhenPhoneAndIdentifierAreThere() {
        startWatch();
        QVERIFY(waitActivated());
        RawPhone phone;
        QVERIFY(phone.connectTo(socketPath()));
        phone.send(Channel::ApplicationContext, {{"deviceID", "ready"}});
        // The fast path needs both the identifier and a reachable phone, and they arrive
        // separately, so the test waits for the two together.
        QVERIFY(clock_->runUntil(
            [&] { return manager_->deviceId().has_value() && manager_->isPhoneReachable(); }));
        newLines();
        QSignalSpy waiting(manager_.get(), &WatchConnectionManager::waitingForConnectionChanged);

        manager_->startConnectionWait();
        QCOMPARE(newLines(), (QStringList{waitStarts, "Watch: Already connected with deviceId: " +
                                                          shown("ready")}));
        QVERIFY(!manager_->waitingForConnection());
        QVERIFY(manager_->isPhoneReachable());
        // The flag was true since construction, so the fast path makes a single change, to false.
        QCOMPARE(waiting.size(), 1);
        // No check is scheduled on this path, and the ten seconds that follow stay silent.
        QCOMPARE(clock_->pendingTimers(), 0);
        clock_->advance(10.0);
        QCOMPARE(newLines(), QStringList());
    }

    void fastPathSetsReachableAtOnce() {
        ScriptedLink link;
        WatchConnectionManager manager(&link);
        QCOMPARE(link.activations(), 1);
        QCOMPARE(link.delegate(), &manager);
        // The link's own state changes here without a callback, so the manager's copy falls behind
        // it.
        link.setReachable(true);
        link.delegate()->didReceiveMessage(QJsonObject{{"deviceID", "id"}});
        clock_->drain();
        QVERIFY(!manager.isPhoneReachable()); // no reachability callback came
        // The wait asks the link directly and updates the property before returning, with no drain
        // in between.
        manager.startConnectionWait();
        QVERIFY(manager.isPhoneReachable());
        QVERIFY(!manager.waitingForConnection());
    }

    // Activation copies the link's reachability as it is when the queued step runs.
    void activationCopiesTheLinkReachability_data() {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("phone there") << true;
        QTest::newRow("phone away") << false;
    }
    void activationCopiesTheLinkReachability() {
        QFETCH(bool, reachable);
        ScriptedLink link;
        WatchConnectionManager manager(&link);
        // The link holds the opposite value while the callback is made and gets the row's value
        // before the queue runs. In the "phone there" row it is false at the callback and true at
        // the step, so a value copied too early would give false.
        link.setReachable(!reachable);
        link.delegate()->activationDidComplete(phonelink::PhoneLinkActivationState::Activated,
                                               std::nullopt);
        link.setReachable(reachable);
        QVERIFY(!manager.isPhoneReachable());
        clock_->drain();
        QCOMPARE(manager.isPhoneReachable(), reachable);
    }

    void fullWaitProbesEverySecond() {
        startWatch();
        QVERIFY(waitActivated());
        RawPhone phone;
        QVERIFY(phone.connectTo(socketPath()));
        QVERIFY(clock_->runUntil([&] { return manager_->isPhoneReachable(); }));
        newLines();

        manager_->startConnectionWait();
        QCOMPARE(newLines(), QStringList{waitStarts});
        QVERIFY(manager_->waitingForConnection());
        for (int i = 1; i <= 5; ++i) {
            // Stopping a millisecond short of each second shows that no check comes early; the
            // next 0.001 brings exactly one.
            clock_->advance(0.999);
            QCOMPARE(newLines(), QStringList());
            clock_->advance(0.001);
            QStringList expected{
                QString("Watch: Check %1: isReachable = true, deviceId = nil").arg(i)};
            // The wait ends together with the fifth check, not a second after it.
            if (i == 5)
                expected << "Watch: Connection wait finished. isReachable = true, deviceId = nil";
            QCOMPARE(newLines(), expected);
            QCOMPARE(manager_->waitingForConnection(), i < 5);
        }
        QVERIFY(manager_->isPhoneReachable());
        QCOMPARE(clock_->pendingTimers(), 0);
    }

    void identifierArrivingAtTwoSecondsDoesNotEndTheWait() {
        startWatch();
        QVERIFY(waitActivated());
        RawPhone phone;
        QVERIFY(phone.connectTo(socketPath()));
        QVERIFY(clock_->runUntil([&] { return manager_->isPhoneReachable(); }));
        manager_->startConnectionWait();
        // Checks 1 and 2 are over by now and their lines are dropped, so the identifier arrives
        // between checks 2 and 3.
        clock_->advance(2.0);
        newLines();
        phone.send(Channel::UserInfo, {{"deviceID", "late"}});
        QVERIFY(clock_->runUntil([&] { return manager_->deviceId().has_value(); }));
        QCOMPARE(newLines(),
                 (QStringList{"Watch: Received user info: " + printed({{"deviceID", "late"}}),
                              "Watch: Setting deviceId from user info: " + shown("late")}));
        QVERIFY(manager_->waitingForConnection());
        // The identifier does not shorten the wait: checks 3, 4 and 5 still run and now show its
        // fingerprint.
        clock_->advance(3.0);
        QCOMPARE(newLines(),
                 (QStringList{"Watch: Check 3: isReachable = true, deviceId = " + shown("late"),
                              "Watch: Check 4: isReachable = true, deviceId = " + shown("late"),
                              "Watch: Check 5: isReachable = true, deviceId = " + shown("late"),
                              "Watch: Connection wait finished. isReachable = true, deviceId = " +
                                  shown("late")}));
        QVERIFY(!manager_->waitingForConnection());
    }

    void finalStepTakesTheLiveReachability_data() {
        QTest::addColumn<bool>("reported");
        QTest::addColumn<bool>("live");
        QTest::newRow("callback said reachable, phone gone") << true << false;
        QTest::newRow("callback said gone, phone back") << false << true;
    }
    void finalStepTakesTheLiveReachability() {
        QFETCH(bool, reported);
        QFETCH(bool, live);
        ScriptedLink link;
        WatchConnectionManager manager(&link);
        manager.startConnectionWait();
        // Four checks have passed and half a second is left, so the reported value is in place
        // before the last step at 5.0.
        clock_->advance(4.5);
        link.setReachable(reported);
        link.delegate()->reachabilityDidChange();
        clock_->drain();
        QCOMPARE(manager.isPhoneReachable(), reported);
        // From here the link and the manager's copy disagree, and only a fresh look at the link
        // can give the expected result.
        link.setReachable(live); // no callback for this change yet
        newLines();
        clock_->advance(0.5);
        QCOMPARE(manager.isPhoneReachable(), live);
        QCOMPARE(newLines().last(),
                 QString("Watch: Connection wait finished. isReachable = %1, deviceId = nil")
                     .arg(live ? "true" : "false"));
    }

    void secondWaitRunsIndependently() {
        ScriptedLink link;
        WatchConnectionManager manager(&link);
        manager.startConnectionWait();
        clock_->advance(2.0);
        manager.startConnectionWait();
        clock_->advance(3.0);
        // The first wait covers seconds 0 to 5 and the second 2 to 7. The flag is shared, so the
        // first to finish clears it while the second still has two seconds to go.
        QVERIFY(!manager.waitingForConnection()); // the first wait ended
        clock_->advance(2.0);
        const QStringList lines = capture_->lines();
        // Each wait makes its own five checks, the first at seconds 1 to 5 and the second at 3 to
        // 7.
        QCOMPARE(lines.filter("Watch: Check ").size(), 10);
        QCOMPARE(lines.filter("Watch: Connection wait finished.").size(), 2);
        QCOMPARE(lines.filter(waitStarts).size(), 2);
        QCOMPARE(clock_->pendingTimers(), 0);
    }

    void releasedManagerLeavesNoWork() {
        ScriptedLink link;
        auto manager = std::make_unique<WatchConnectionManager>(&link);
        manager->startConnectionWait();
        link.delegate()->activationDidComplete(phonelink::PhoneLinkActivationState::Activated,
                                               std::nullopt);
        link.delegate()->didReceiveUserInfo(QJsonObject{{"deviceID", "x"}});
        // At this point the timers of the wait and two callbacks' worth of queued work are
        // outstanding, and none of it may touch the destroyed manager.
        manager.reset();
        // The manager takes itself off the link when destroyed, so the link is not left with a
        // dangling delegate.
        QCOMPARE(link.delegate(), nullptr);
        newLines();
        // Six seconds is longer than the whole wait, so a surviving check would have written its
        // line by then.
        clock_->advance(6.0);
        QCOMPARE(newLines(), QStringList());
    }

    void phoneLogsArePrintedOnlyWhenAllAreText_data() {
        QTest::addColumn<QVariant>("stored"); // invalid: key absent
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("absent") << QVariant() << QStringList();
        // The comma inside the second entry must not split it in two when the list is read back.
        QTest::newRow("lines") << QVariant(QStringList{"phone: a", "phone: b, c"})
                               << QStringList{"iOS Logs:", "phone: a", "phone: b, c"};
        QTest::newRow("one line") << QVariant(QStringList{"only"})
                                  << QStringList{"iOS Logs:", "only"};
        QTest::newRow("one line, as variants")
            << QVariant(QVariantList{QString("only")}) << QStringList{"iOS Logs:", "only"};
        // An empty list prints the heading alone, whereas an absent key prints nothing.
        QTest::newRow("empty array") << QVariant(QStringList{}) << QStringList{"iOS Logs:"};
        // One entry that is not text suppresses the whole output, including the heading and the
        // valid entries.
        QTest::newRow("bytes among texts")
            << QVariant(QVariantList{QString("a"), QByteArray("b")}) << QStringList();
        QTest::newRow("nested array")
            << QVariant(QVariantList{QString("a"), QVariantList{QString("b")}}) << QStringList();
        // In the file, a text is what a list of one is.
        QTest::newRow("text") << QVariant(QString("single")) << QStringList{"iOS Logs:", "single"};
    }
    void phoneLogsArePrintedOnlyWhenAllAreText() {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, expected);
        // The phone writes the file; the watch, another process, reads it.
        const QString file = dir_->filePath("prefs.ini");
        {
            // The inner scope destroys the writer before the file is read, so no open writer
            // remains while the other process runs.
            platform::Preferences writer(file);
            if (stored.isValid())
                writer.setValue("WatchConnectivityLogs", stored);
            // Written in every row, so the file has content even when the logs key is absent.
            writer.setValue("other", 1);
            writer.sync();
        }
        QFile before(file);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray content = before.readAll();
        const std::optional<QByteArray> output =
            testsupport::runThisExecutable({printLogsArgument, file});
        QVERIFY(output);
        // The text ends in a line break, which would leave an empty last piece; skipping empty
        // parts also turns no output into an empty list.
        QCOMPARE(QString::fromUtf8(*output).split('\n', Qt::SkipEmptyParts), expected);
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // Printing must leave the phone's file unchanged byte for byte.
        QCOMPARE(after.readAll(), content);
    }
};

// Written out by hand because the executable has two modes. Only the exact form of flag plus file
// prints logs; other arguments go to Qt Test, so its usual options keep working.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], printLogsArgument) == 0)
        return printPhoneLogs(QFile::decodeName(argv[2]));
    TestWatchConnectionManager test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_watchconnectionmanager.moc"
