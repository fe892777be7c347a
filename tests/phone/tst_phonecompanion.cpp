// SPDX-License-Identifier: GPL-3.0-or-later
#include "Companion.h"
#include "LinkRecorder.h"
#include "phonelink/PhoneLinkServer.h"
#include "platform/Diagnostics.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

using phonelink::PhoneLinkContextStore;
using phonelink::PhoneLinkServer;

namespace {

// A watch as the link and what it saw.
struct Watch {
    // The recorder is attached before activate() is called, so that the activation event is
    // recorded too.
    Watch(const QString& socketPath, const QString& contextFile, int repliesPerMessage = 1)
        : link(socketPath, PhoneLinkContextStore(contextFile)), recorder(link, repliesPerMessage) {
        link.activate();
    }
    // Exactly one activation event must have come, with state 2; a second one would make this
    // false for good.
    bool activated() const {
        const auto events = recorder.eventsOf("activation");
        return events.size() == 1 && events.first().state == 2;
    }
    QStringList identifiers(const QString& kind) const {
        QStringList found;
        for (const auto& event : recorder.eventsOf(kind))
            found << event.payload.value("deviceID").toString();
        return found;
    }
    QList<bool> reachability() const {
        QList<bool> seen;
        for (const auto& event : recorder.eventsOf("reachability"))
            seen << event.reachable;
        return seen;
    }
    // Declared before the recorder, which is built on it: members are destroyed in reverse order,
    // so the link outlives its recorder.
    PhoneLinkServer link;
    LinkRecorder recorder;
};

// lstat looks at the path itself and does not follow a symbolic link. A missing file gives -1,
// which equals no mode, so a comparison with 0600 fails as it should.
int modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

} // namespace

// Runs the companion program as a separate process against a real PhoneLinkServer in this one,
// joined by a socket in a temporary folder. The tests compare both ends: what the companion prints
// and its exit code, and the events the watch's recorder collected. As the watch works through
// this process's event loop, its side is mostly checked with polling macros.
class TestPhoneCompanion : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // The "run" folder is not made by the tests, and some of them start the companion while
    // nothing exists there.
    QString socketPath() const { return dir_->filePath("run/phone-link"); }
    QString contextFile() const { return dir_->filePath("context.json"); }
    QString configHome() const { return dir_->filePath("phone-config"); }
    // Gives null when the activation does not come in time, so callers check the result before
    // they use it. With 0 replies per message the watch receives messages but leaves them
    // unanswered.
    std::unique_ptr<Watch> startWatch(int repliesPerMessage = 1) {
        auto watch = std::make_unique<Watch>(socketPath(), contextFile(), repliesPerMessage);
        if (!QTest::qWaitFor([&] { return watch->activated(); }))
            return nullptr;
        return watch;
    }

private slots:
    // A new folder for each test and data row, so that no identifier, context or socket is carried
    // over.
    void init() { dir_ = std::make_unique<QTemporaryDir>(); }
    void cleanup() { dir_.reset(); }

    void defaultIdentifierIsMadeOnceAndKept() {
        auto watch = startWatch();
        QVERIFY(watch);
        QStringList printed;
        // Both runs share one configuration folder, so the second must find the identifier the
        // first one kept.
        for (int run = 0; run < 2; ++run) {
            Companion phone(configHome(), {"--once", "--socket", socketPath()});
            QCOMPARE(phone.finish(), 0);
            printed << phone.outputLines();
        }
        // The companion can exit before the watch has processed what it sent, so its arrival is
        // waited for.
        QTRY_COMPARE(watch->identifiers("context").size(), 2);
        const QStringList sent = watch->identifiers("context");
        QVERIFY2(printed.filter(sent.at(0)).isEmpty(), qPrintable(printed.join('\n')));
        // One line from each run, both with the same fingerprint; the check before it shows that
        // the identifier itself is not printed.
        QCOMPARE(printed.filter("Sent deviceID " + platform::fingerprint(sent.at(0))).size(), 2);
        QCOMPARE(sent.at(0), sent.at(1));
        QVERIFY(!QUuid::fromString(sent.at(0)).isNull());
        QSettings kept(configHome() + "/parlova-phone/phone.ini", QSettings::IniFormat);
        QCOMPARE(kept.value("deviceID").toString(), sent.at(0));

        // Another configuration folder stands for another device, which has to get an identifier
        // of its own.
        Companion stranger(dir_->filePath("other-config"), {"--once", "--socket", socketPath()});
        QCOMPARE(stranger.finish(), 0);
        QTRY_COMPARE(watch->identifiers("context").size(), 3);
        QVERIFY(watch->identifiers("context").at(2) != sent.at(0));
    }

    // After --reset the companion signs in as a new device: the next run makes a new one.
    void resetForgetsTheIdentifier() {
        auto watch = startWatch();
        QVERIFY(watch);
        const QString file = configHome() + "/parlova-phone/phone.ini";
        // The second round starts with the file removed, so its identifier has to be newly made,
        // and the reset has a file to remove again.
        for (int run = 0; run < 2; ++run) {
            Companion phone(configHome(), {"--once", "--socket", socketPath()});
            QCOMPARE(phone.finish(), 0);
            Companion reset(configHome(), {"--reset"});
            QCOMPARE(reset.finish(), 0);
            QCOMPARE(reset.outputLines(), QStringList{"Removed " + file});
            QVERIFY(!QFile::exists(file));
        }
        // The loop's last reset already removed the file: a reset with nothing to do still
        // succeeds and says so.
        Companion nothingKept(configHome(), {"--reset"});
        QCOMPARE(nothingKept.finish(), 0);
        QCOMPARE(nothingKept.outputLines(), QStringList{"Nothing to remove at " + file});
        QTRY_COMPARE(watch->identifiers("context").size(), 2);
        const QStringList sent = watch->identifiers("context");
        QVERIFY(sent.at(0) != sent.at(1));
    }

    // The identifier alone signs the device in: its file is private from its first byte
    // (0600 in a 0700 folder, whatever the umask lets through), and a file and folder an
    // older version left readable to others are tightened, the identifier kept.
    void identifierFileIsPrivate_data() {
        QTest::addColumn<bool>("leftOpen");
        QTest::newRow("made new") << false;
        QTest::newRow("left open by an older version") << true;
    }
    void identifierFileIsPrivate() {
        QFETCH(bool, leftOpen);
        // With this mask an ordinary create gives 0644 for a file and 0755 for a folder, so the
        // private modes can only come from the companion.
        const mode_t mask = ::umask(022); // the companion inherits it
        // The mask belongs to the whole process, and a failing QVERIFY returns early; the guard
        // puts it back on every way out.
        const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
        const QString folder = configHome() + "/parlova-phone";
        const QString file = folder + "/phone.ini";
        if (leftOpen) {
            QVERIFY(QDir().mkpath(folder));
            {
                // The settings are written and closed before the chmod calls, so that no later
                // save changes the modes set there.
                QSettings older(file, QSettings::IniFormat);
                older.setValue("deviceID", "kept-id");
                older.sync();
            }
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        }
        auto watch = startWatch();
        QVERIFY(watch);
        Companion phone(configHome(), {"--once", "--socket", socketPath()});
        QCOMPARE(phone.finish(), 0);
        QTRY_COMPARE(watch->identifiers("context").size(), 1);
        // The tightening must not cost the device its identity: the old identifier is the one
        // sent.
        if (leftOpen)
            QCOMPARE(watch->identifiers("context").first(), QString("kept-id"));
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(file), 0600);
        // Hidden entries are listed as well, so that a temporary or lock file left beside
        // phone.ini would be noticed.
        const QFileInfoList kept =
            QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().fileName(), QString("phone.ini"));
    }

    void staysReachableUntilInterrupted() {
        auto watch = startWatch();
        QVERIFY(watch);
        // Without --once the companion stays connected after sending, so this test has to end it
        // itself.
        Companion phone(configHome(),
                        {"--socket", socketPath(), "-d", "canary-4711", "-c", "userinfo"});
        QVERIFY(phone.waitForLine("Connected to the watch at " + socketPath()));
        // The identifier signs the device in: the companion's log shows only its fingerprint.
        QVERIFY(phone.waitForLine("Sent deviceID " + platform::fingerprint("canary-4711") +
                                  " as userInfo"));
        QVERIFY(phone.outputLines().filter("canary").isEmpty());
        QTRY_COMPARE(watch->identifiers("userInfo"), QStringList{"canary-4711"});
        QCOMPARE(watch->reachability(), QList<bool>{true});
        QVERIFY(watch->link.isReachable());
        // Sends SIGTERM. The watch learns of it from the closed connection, so the second change
        // of reachability is polled for.
        phone.process().terminate();
        QVERIFY(phone.process().waitForFinished(10000));
        QTRY_COMPARE(watch->reachability(), (QList<bool>{true, false}));
    }

    void reconnectsAndSendsAgainWhenTheWatchRestarts() {
        auto watch = startWatch();
        QVERIFY(watch);
        Companion phone(configHome(), {"--socket", socketPath(), "--device-id", "again",
                                       "--channel", "message-reply"});
        // Waits for the first reply, so that the watch goes away after a complete exchange and not
        // in the middle of one.
        QVERIFY(phone.waitForLine(R"(Reply: {"attempt":0,"status":"received"})"));
        watch.reset();
        QVERIFY(phone.waitForLine("Disconnected from the watch; reconnecting"));
        // The new watch has an empty recorder, so the single identifier expected below can only
        // have come from the second sending.
        watch = startWatch();
        QVERIFY(watch);
        QTRY_COMPARE_WITH_TIMEOUT(watch->identifiers("messageWithReply"), QStringList{"again"},
                                  15000);
        // Counts over the companion's whole output: one reply from each watch. The longer limit
        // leaves it time to connect again.
        QVERIFY(QTest::qWaitFor([&] { return phone.outputLines().filter("Reply: ").size() == 2; },
                                15000));
        QCOMPARE(phone.outputLines().filter("Connected to the watch at ").size(), 2);
    }

    void waitsForAWatchThatIsNotThereYet() {
        Companion phone(configHome(), {"--socket", socketPath(), "--device-id", "early"});
        QVERIFY(phone.waitForLine("Waiting: no watch is listening at " + socketPath() +
                                  " (is parlova-watch running?)"));
        auto watch = startWatch();
        QVERIFY(watch);
        QTRY_COMPARE_WITH_TIMEOUT(watch->identifiers("context"), QStringList{"early"}, 15000);
        // The companion keeps trying until the watch appears, but says that it is waiting only
        // once.
        QCOMPARE(phone.outputLines().filter("Waiting: ").size(), 1);
    }

    void oneShotFailuresEndWithAnError_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("watchRuns");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Exit code 1 stands for a run that failed and 2 for arguments that were refused. The last
        // two rows have a watch running, so its absence cannot be the cause.
        QTest::newRow("no watch") << QStringList{"--once"} << false << 1
                                  << "no watch is listening at ";
        QTest::newRow("unknown channel")
            << QStringList{"--once", "--channel", "sms"} << true << 2 << "unknown channel sms";
        QTest::newRow("stray argument")
            << QStringList{"--once", "extra"} << true << 2 << "unexpected argument extra";
    }
    void oneShotFailuresEndWithAnError() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, watchRuns);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        std::unique_ptr<Watch> watch;
        if (watchRuns) {
            watch = startWatch();
            QVERIFY(watch);
        }
        // An identifier is given, so the outcome does not depend on making or storing one.
        Companion phone(configHome(), arguments << "--socket" << socketPath() << "-d"
                                                << "x");
        QCOMPARE(phone.finish(), exitCode);
        QVERIFY2(phone.errorOutput().contains(message), qPrintable(message));
        if (watch)
            QCOMPARE(watch->recorder.events().size(), 1); // nothing beyond the activation
    }

    void oneShotFailsWhenTheWatchLeavesBeforeReplying() {
        auto watch = startWatch(0);
        QVERIFY(watch);
        Companion phone(configHome(),
                        {"--once", "--socket", socketPath(), "-d", "x", "-c", "message-reply"});
        // The watch is taken away only after the message has arrived, so the failure is the
        // missing reply and not a failed connection.
        QTRY_COMPARE(watch->identifiers("messageWithReply"), QStringList{"x"});
        watch.reset();
        QCOMPARE(phone.finish(), 1);
        QVERIFY(phone.errorOutput().contains("the watch closed the link before replying"));
    }

    void refusesASocketOfAnotherUser() {
        // Only root can switch the child to another user ID.
        if (::getuid() != 0)
            QSKIP("needs root to listen as another user");
        const QString shared = dir_->filePath("shared");
        QVERIFY(QDir().mkpath(shared));
        // QTemporaryDir makes its folder for the owner alone. The child's user has to pass through
        // it and then create a socket in the shared folder.
        QVERIFY(::chmod(QFile::encodeName(dir_->path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0777) == 0);
        const QByteArray path = QFile::encodeName(shared + "/phone-link");

        // The child writes a byte here once it listens, so the companion is not started before
        // there is a socket to find.
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        // The child leaves only through _exit(), which skips the destructors and exit handlers it
        // inherited, so it neither removes the temporary folder nor reports test results.
        const pid_t child = ::fork();
        if (child == 0) {
            // An impostor: listens where the phone looks, and reports whether it got a byte.
            ::close(ready[0]);
            // The groups go first and the user ID last, since after setuid() the process no longer
            // has the right to change the others.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(5);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // Starts out zeroed, which also supplies the terminator that the memcpy below leaves
            // out.
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::chmod(path.constData(), 0777) != 0 || ::listen(fd, 1) != 0)
                ::_exit(6);
            (void)!::write(ready[1], "r", 1);
            const int peer = ::accept(fd, nullptr, nullptr);
            pollfd wait{peer, POLLIN, 0};
            // A connection closed by the companion ends this wait too, and the read then gives 0.
            // Exit code 0 thus means closed without a byte, 3 that a byte came, and 4 that nothing
            // happened within 10 seconds.
            if (::poll(&wait, 1, 10000) <= 0)
                ::_exit(4);
            char byte = 0;
            ::_exit(::read(peer, &byte, 1) <= 0 ? 0 : 3);
        }
        ::close(ready[1]);
        char signal = 0;
        // The parent has closed its write end, so if the child exits early this read returns 0 and
        // the test fails rather than hangs.
        QCOMPARE(::read(ready[0], &signal, 1), 1);
        ::close(ready[0]);

        Companion phone(configHome(),
                        {"--once", "--socket", QFile::decodeName(path), "-d", "secret-id"});
        QCOMPARE(phone.finish(), 1);
        QVERIFY(phone.errorOutput().contains("is not served by this user's watch"));
        int status = 0;
        ::waitpid(child, &status, 0);
        // The exit code has a meaning only if the child ended by itself and not by a signal.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0); // it never saw the identifier
    }
};

// Uses a QCoreApplication, which gives the event loop the link needs without requiring a display.
QTEST_GUILESS_MAIN(TestPhoneCompanion)
#include "tst_phonecompanion.moc"
