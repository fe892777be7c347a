// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
#include "LinkRecorder.h"
#include "RawPhone.h"
#include "phonelink/PhoneLinkAddress.h"
#include "phonelink/PhoneLinkServer.h"
#include "platform/Scheduler.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <grp.h>
#include <poll.h>
#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using phonelink::PhoneLinkContextStore;
using phonelink::PhoneLinkServer;
using phonelink::phoneframe::Channel;

namespace {

// Runs the phone link server on real local sockets below a temporary directory and checks the
// recorded events, the bytes sent back and the diagnostics. A typical test builds the server,
// attaches a recorder, activates the link, waits for the activation event and only then connects a
// phone. The flood tests need a low open-file limit, which would hurt the test process too, so
// they start this executable again as a separate watch and read its standard output. main()
// chooses between the two roles by the arguments.
constexpr uint otherUid = 65534;

// Uses lstat, so a symlink reports its own mode and not that of its target. The mask drops the
// file type bits, and -1 for a failed call equals no real mode.
int modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

// Connects as another user from a child process; returns how the watch treated it:
// 0 closed the connection, 2 could not connect, 3 answered something, 4 left it open.
int connectAsOtherUser(const QString& socketPath, const QByteArray& frame) {
    // Encoded before the fork, so the child allocates nothing: another thread may have held the
    // allocator's lock when the process was copied.
    const QByteArray path = QFile::encodeName(socketPath);
    const pid_t child = ::fork();
    if (child == 0) {
        // The groups go first, since after setuid() the process may no longer change them. Exit
        // code 5 means the switch failed; _exit() keeps the child from running the parent's exit
        // handlers.
        if (::setgroups(0, nullptr) != 0 || ::setgid(otherUid) != 0 || ::setuid(otherUid) != 0)
            ::_exit(5);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The zeroed address supplies the NUL after the path, so the path has to be shorter than
        // sun_path.
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(2);
        (void)!::write(fd, frame.constData(), size_t(frame.size()));
        pollfd wait{fd, POLLIN, 0};
        // poll() also wakes for a hang-up, which need not be asked for; only ten seconds of
        // silence count as left open.
        if (::poll(&wait, 1, 10000) <= 0)
            ::_exit(4);
        char byte = 0;
        // End of stream, or a reset because the watch dropped our unread frame.
        ::_exit(::read(fd, &byte, 1) <= 0 ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which matches none of the listed
    // results.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Marks a run as the watch process; FewFilesWatch passes it first and main() looks for it.
constexpr char serveArgument[] = "--serve-with-few-files";
// Compared word for word with the watch's output, so a change to the link's message has to be made
// here as well.
const QString stoppedListeningLine = QStringLiteral(
    "Watch: The phone link stopped listening: QLocalSocket::activated: Unknown error 24; "
    "listening again");
// The number is spelled out while the flood test counts with PhoneLinkServer::maxConnections, so
// the two have to be kept in step.
const QString capLine =
    QStringLiteral("Watch: Closing new phone link connections while 32 are open");

// Lowers this process's open-file limit so that exactly `headroom` more files can be opened.
bool leaveRoomForFiles(int headroom) {
    std::set<int> open;
    DIR* listing = ::opendir("/proc/self/fd");
    if (!listing)
        return false;
    // Entries other than "." and ".." are the numbers of this process's open descriptors.
    while (const dirent* entry = ::readdir(listing))
        if (entry->d_name[0] != '.')
            open.insert(std::atoi(entry->d_name));
    // The listing shows its own descriptor, which is free again after closedir(), so it counts as
    // room. It has to be looked up while the directory is still open.
    open.erase(::dirfd(listing));
    ::closedir(listing);
    // The limit caps descriptor numbers, and a new file takes the lowest free one.
    rlim_t limit = 0;
    // With 0, 1, 2 and 5 open and a headroom of 3, the loop counts 3, 4 and 6 as free and stops at
    // limit 7. Descriptors 0 to 6 are then allowed, which leaves exactly three new ones.
    for (int free = 0; free < headroom; ++limit)
        if (!open.count(int(limit)))
            ++free;
    rlimit current{};
    // A soft limit above the hard one would be refused, so too large a headroom fails here before
    // anything changes.
    if (::getrlimit(RLIMIT_NOFILE, &current) != 0 || limit > current.rlim_max)
        return false;
    current.rlim_cur = limit;
    return ::setrlimit(RLIMIT_NOFILE, &current) == 0;
}

// The watch of the flood tests, run as this executable in a process of its own: listens at
// `socketPath`, replies to messages, then leaves room for only `headroom` more open files and
// writes "ready". The link's diagnostics follow on standard output.
int serveWithFewFiles(const QString& socketPath, const QString& contextFile, int headroom) {
    PhoneLinkServer link(socketPath, PhoneLinkContextStore(contextFile));
    // Attached before activate(), so the activation event cannot be missed.
    LinkRecorder recorder(link);
    link.activate();
    const QDeadlineTimer deadline(10000);
    // Sleeps without running this thread's event loop, so the event has to reach the recorder
    // without that loop's help.
    while (recorder.eventsOf("activation").isEmpty() && !deadline.hasExpired())
        QThread::msleep(5);
    const QList<LinkRecorder::Event> activation = recorder.eventsOf("activation");
    // Returning before "ready" is written ends the process, and the test then sees
    // waitUntilReady() fail.
    if (activation.size() != 1 || activation.first().state != 2)
        return 1;
    // Under UBSan: the first time it checks an object's type it reads the object through a
    // pipe, which it cannot open once the files are used up, and reports a wrong type. The
    // first type the link checks then is the main queue's; have it checked now.
    platform::mainQueue().postAfter(0, nullptr, [] {});
    // Lowered only after activation: the listening socket and whatever else is open by now do not
    // use up the headroom.
    if (!leaveRoomForFiles(headroom))
        return 1;
    std::fputs("ready\n", stdout);
    // Standard output is a pipe here and therefore buffered; without the flush the test would wait
    // for a line that never leaves this process.
    std::fflush(stdout);
    // Runs until the test kills the process.
    return QCoreApplication::exec();
}

// A watch served by serveWithFewFiles().
class FewFilesWatch {
public:
    FewFilesWatch(const QString& socketPath, const QString& contextFile, int headroom) {
        // Error output goes straight to the test's own, so it cannot mix with the lines that are
        // compared.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The order has to match what main() reads: marker, socket path, context file, headroom.
        process_.start(QCoreApplication::applicationFilePath(),
                       {serveArgument, socketPath, contextFile, QString::number(headroom)});
    }
    // A failed check returns from the test early; stopping here keeps the child from outliving it.
    ~FewFilesWatch() { stop(); }

    bool waitUntilReady() {
        // Matches a whole line, so half of "ready" does not count. The ten seconds start anew with
        // each wait, and a watch that exits early makes the wait fail.
        while (!lines().contains("ready"))
            if (!process_.waitForReadyRead(10000))
                return false;
        return true;
    }
    // Ends the watch; everything it wrote, line by line.
    QStringList stop() {
        // A second call, such as the destructor's after the test's own, skips the kill and returns
        // the same lines.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        return lines();
    }

private:
    QStringList lines() {
        // Reading empties the process's buffer, so the bytes are collected and split afresh each
        // time. A line or a UTF-8 character that arrives in two pieces is whole again after the
        // second.
        output_ += process_.readAllStandardOutput();
        return QString::fromUtf8(output_).split('\n', Qt::SkipEmptyParts);
    }

    QProcess process_;
    QByteArray output_;
};

// A raw connection to `socketPath`; -1 with errno set when it fails. A connection that finds
// the watch's queue full waits for it at most `timeoutMs`.
int connectRaw(const QString& socketPath, int timeoutMs = 2000) {
    const QByteArray path = QFile::encodeName(socketPath);
    // Close-on-exec keeps this end out of programs started meanwhile, where a copy would hold the
    // connection open after close().
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Splits milliseconds into seconds and microseconds: 200 becomes 0 and 200000, 2000 becomes 2
    // and 0. On Linux the send timeout also bounds connect() on such a socket.
    const timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close() may overwrite errno, and linkListensAgainAfterFilesRanOut() decides by it what a
        // failure means.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Whether the watch closed the connection `fd` within `timeoutMs`.
bool closedByWatch(int fd, int timeoutMs) {
    pollfd wait{fd, POLLIN, 0};
    // No event in time means still open; with a timeout of 0 only the present state is asked for.
    if (::poll(&wait, 1, timeoutMs) <= 0)
        return false;
    char byte = 0;
    // Zero is end of stream and a negative result an error such as a reset. Bytes waiting to be
    // read count as open, and peeking leaves them in place.
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// Emptying the list lets the scope guard run after an explicit call without closing the same
// numbers twice; by then they could belong to other files.
void closeAll(QList<int>& fds) {
    for (int fd : fds)
        ::close(fd);
    fds.clear();
}

// Whether a phone that connects now gets its message answered.
bool phoneIsServed(const QString& socketPath) {
    RawPhone phone;
    // Connecting alone proves little, because the kernel completes it before the watch accepts. A
    // phone turned away at the cap gets past this line and fails below, where readLine() returns
    // nothing.
    if (!phone.connectTo(socketPath))
        return false;
    phone.send(Channel::Message, {{"deviceID", "after the flood"}}, 9);
    return phone.readLine() ==
           QByteArray(R"({"payload":{"attempt":0,"status":"received"},"replyTo":9})");
}

} // namespace

// One object runs all the tests, so they share dir_, and init() has to clear it between them.
class TestPhoneLinkServer : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // init() creates only "run"; the directory below it is left for the link to create and make
    // private.
    QString socketPath() const { return dir_.filePath("run/parlova-watch/phone-link"); }
    // Each call gives a new store on the same file, so a second server can find what the first one
    // saved.
    PhoneLinkContextStore store() const {
        return PhoneLinkContextStore(dir_.filePath("data/phone-link-context.json"));
    }
    // Exactly one activation event with state 2. A failed activation or a repeated event keeps
    // this false, and a QTRY check around it runs into its timeout.
    static bool activated(const LinkRecorder& recorder) {
        const auto events = recorder.eventsOf("activation");
        return events.size() == 1 && events.first().state == 2;
    }

private slots:
    // Runs before each test and each data row, since some of them replace "run" or give
    // directories away. The recreated root takes its mode from the umask instead of the owner-only
    // mode of a new QTemporaryDir, and peerOfAnotherUserIsRefused() needs another user to get
    // through it.
    void init() {
        QDir(dir_.path()).removeRecursively();
        QVERIFY(QDir().mkpath(dir_.filePath("run")));
    }

    void activationListensInPrivateDirectory() {
        {
            PhoneLinkServer link(socketPath(), store());
            LinkRecorder recorder(link);
            QVERIFY(!link.isReachable());
            link.activate();
            link.activate(); // only the first request counts
            // Waits for any event before judging it, so a failed activation shows at once and not
            // after the timeout.
            QTRY_VERIFY(!recorder.events().isEmpty());
            QVERIFY(activated(recorder));
            QCOMPARE(recorder.events().first().error, std::nullopt);
            QCOMPARE(modeOf(QFileInfo(socketPath()).path()), 0700);
            QVERIFY(QFileInfo::exists(socketPath()));
            RawPhone phone;
            QVERIFY(phone.connectTo(socketPath()));
            QTRY_VERIFY(link.isReachable());
            // Counted again after a phone has connected, which gives a second activation event
            // time to show up.
            QCOMPARE(recorder.eventsOf("activation").size(), 1);
        }
        // The scope above has ended the server, and its socket file has to go with it.
        QVERIFY(!QFileInfo::exists(socketPath()));
    }

    void existingDirectoryIsMadePrivate() {
        QVERIFY(QDir().mkpath(QFileInfo(socketPath()).path()));
        // Set explicitly because the mode mkpath() gives depends on the umask.
        QVERIFY(::chmod(QFile::encodeName(QFileInfo(socketPath()).path()).constData(), 0755) == 0);
        PhoneLinkServer link(socketPath(), store());
        LinkRecorder recorder(link);
        link.activate();
        QTRY_VERIFY(activated(recorder));
        QCOMPARE(modeOf(QFileInfo(socketPath()).path()), 0700);
    }

    void activationFailsWithItsReason_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::newRow("directory is a symlink") << "symlink"
                                                << "is not a directory";
        QTest::newRow("directory path runs through a file") << "file"
                                                            << "cannot create";
        QTest::newRow("directory of another user") << "foreign"
                                                   << "belongs to another user";
        QTest::newRow("another watch listens") << "taken"
                                               << "in use";
    }
    void activationFailsWithItsReason() {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        const QString linkDir = QFileInfo(socketPath()).path();
        // Declared out here so that the first watch outlives the setup branch. The recorder comes
        // second and is therefore destroyed before the server it refers to.
        std::unique_ptr<PhoneLinkServer> first;
        std::unique_ptr<LinkRecorder> firstRecorder;
        if (setup == "symlink") {
            QVERIFY(QDir().mkpath(dir_.filePath("elsewhere")));
            // The target exists and belongs to this user, so only the link itself can be the
            // reason for the failure.
            QVERIFY(QFile::link(dir_.filePath("elsewhere"), linkDir));
        } else if (setup == "file") {
            // An empty file takes the place of "run", so no directory can be made below it.
            QVERIFY(QDir(dir_.filePath("run")).removeRecursively());
            QFile blocker(dir_.filePath("run"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else if (setup == "foreign") {
            if (::getuid() != 0)
                QSKIP("needs root to give a directory to another user");
            QVERIFY(QDir().mkpath(linkDir));
            QVERIFY(::chown(QFile::encodeName(linkDir).constData(), otherUid, otherUid) == 0);
        } else {
            first = std::make_unique<PhoneLinkServer>(socketPath(), store());
            firstRecorder = std::make_unique<LinkRecorder>(*first);
            first->activate();
            // The first watch has to be listening before the second starts, or the second could
            // win the path.
            QTRY_VERIFY(activated(*firstRecorder));
        }
        PhoneLinkServer link(socketPath(), store());
        LinkRecorder recorder(link);
        link.activate();
        QTRY_COMPARE(recorder.events().size(), 1);
        const LinkRecorder::Event event = recorder.events().first();
        QCOMPARE(event.state, 0);
        QVERIFY(event.error);
        // Only part of the message is fixed; the whole text is printed when the check fails.
        QVERIFY2(!event.error->isEmpty() && event.error->contains(reason),
                 qPrintable(*event.error));
        if (first) {
            // The running watch keeps its socket.
            RawPhone phone;
            // Goes through the path again, so it would fail if the second watch had removed or
            // replaced the socket file on its way out.
            QVERIFY(phone.connectTo(socketPath()));
            QTRY_VERIFY(first->isReachable());
            QVERIFY(!link.isReachable());
        }
    }

    void socketLeftByACrashIsReplaced() {
        QVERIFY(QDir().mkpath(QFileInfo(socketPath()).path()));
        const QByteArray path = QFile::encodeName(socketPath());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        // bind() alone creates the file. Without listen(), a connection to it is refused, just as
        // after a crash.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd); // the file stays, nobody listens
        QVERIFY(QFileInfo::exists(socketPath()));

        PhoneLinkServer link(socketPath(), store());
        LinkRecorder recorder(link);
        link.activate();
        QTRY_VERIFY(!recorder.events().isEmpty());
        QVERIFY(activated(recorder));
        RawPhone phone;
        QVERIFY(phone.connectTo(socketPath()));
    }

    void deliversEveryChannel_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("withReply");
        QTest::addColumn<QString>("kind");
        QTest::newRow("application context")
            << int(Channel::ApplicationContext) << false << "context";
        QTest::newRow("user info") << int(Channel::UserInfo) << false << "userInfo";
        QTest::newRow("message") << int(Channel::Message) << false << "message";
        QTest::newRow("message with reply") << int(Channel::Message) << true << "messageWithReply";
    }
    void deliversEveryChannel() {
        QFETCH(int, channel);
        QFETCH(bool, withReply);
        QFETCH(QString, kind);
        PhoneLinkServer link(socketPath(), store());
        LinkRecorder recorder(link);
        link.activate();
        QTRY_VERIFY(activated(recorder));
        RawPhone phone;
        QVERIFY(phone.connectTo(socketPath()));
        const QJsonObject payload{{"deviceID", "dev-1"}, {"other", QJsonArray{1, true}}};
        phone.send(Channel(channel), payload, withReply ? std::optional<qint64>(5) : std::nullopt);
        QTRY_COMPARE(recorder.eventsOf(kind).size(), 1);
        const LinkRecorder::Event event = recorder.eventsOf(kind).first();
        QCOMPARE(event.payload, payload);
        // The flag recorded with the frame has to be true already: reachability comes before the
        // first frame.
        QVERIFY(event.reachable);
        if (withReply)
            QCOMPARE(phone.readLine(),
                     QByteArray(R"({"payload":{"attempt":0,"status":"received"},"replyTo":5})"));
        QCOMPARE(recorder.events().size(), 3); // activation, reachability, the frame
    }

    void repliesOnlyOncePerMessage() {
        PhoneLinkServer link(socketPath(), store());
        LinkRecorder recorder(link, 2);
        link.activate();
        QTRY_VERIFY(activated(recorder));
        RawPhone phone;
        QVERIFY(phone.connectTo(socketPath()));
        phone.send(Channel::Message, {}, 1);
        phone.send(Channel::Message, {{"deviceID", "x"}}, 2);
        // A second reply to 1 would come before the reply to 2.
        QCOMPARE(phone.readLine(),
                 QByteArray(R"({"payload":{"attempt":0,"status":"received"},"replyTo":1})"));
        // Finding the reply to 2 directly behind the reply to 1 proves there was no duplicate
        // without waiting a fixed time for silence.
        QCOMPARE(phone.readLine(),
                 QByteArray(R"({"payload":{"attempt":0,"status":"received"},"replyTo":2})"));
    }

    void reachableWhileAnyConnectionIsOpen() {
        PhoneLinkServer link(socketPath(), store());
        LinkRecorder recorder(link);
        link.activate();
        QTRY_VERIFY(activated(recorder));
        // Returns the whole history in order, so a short drop would show as true, false, true even
        // when the final state is right.
        auto changes = [&] {
            QList<bool> seen;
            for (const auto& event : recorder.eventsOf("reachability"))
                seen.append(event.reachable);
            return seen;
        };
        RawPhone first, second;
        QVERIFY(first.connectTo(socketPath()));
        QTRY_COMPARE(changes(), QList<bool>{true});
        QVERIFY(second.connectTo(socketPath()));
        second.send(Channel::UserInfo, {{"n", 1}}); // proves the second one was accepted
        QTRY_COMPARE(recorder.eventsOf("userInfo").size(), 1);
        first.close();
        second.send(Channel::UserInfo, {{"n", 2}}); // and that the first one's close was seen
        QTRY_COMPARE(recorder.eventsOf("userInfo").size(), 2);
        QCOMPARE(changes(), QList<bool>{true});
        QVERIFY(link.isReachable());
        second.close();
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QTRY_COMPARE(changes(), (QList<bool>{true, false}));
        QVERIFY(!link.isReachable());
    }

    void badFrameClosesOnlyItsConnection_data() {
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not json") << QByteArray("hello\n") << "malformed frame";
        QTest::newRow("unknown channel") << QByteArray(R"({"channel":"x","payload":{}})"
                                                       "\n")
                                         << "malformed frame";
        QTest::newRow("empty line") << QByteArray("\n") << "malformed frame";
        // Well-formed JSON on a known channel, so its length is the only thing wrong with it.
        QTest::newRow("oversized with LF")
            << QByteArray("{\"channel\":\"message\",\"payload\":{\"deviceID\":\"") +
                   QByteArray(70000, 'a') + QByteArray("\"}}\n")
            << "frame longer than 65536 bytes";
        QTest::newRow("oversized without LF")
            << QByteArray(65537, '{') << "frame longer than 65536 bytes";
    }
    void badFrameClosesOnlyItsConnection() {
        QFETCH(QByteArray, bad);
        QFETCH(QString, reason);
        // Created before the server and so destroyed after it, which keeps the capture in place
        // for the server's whole life.
        testsupport::DiagnosticsCapture capture;
        PhoneLinkServer link(socketPath(), store());
        LinkRecorder recorder(link);
        link.activate();
        QTRY_VERIFY(activated(recorder));
        RawPhone good, broken;
        QVERIFY(good.connectTo(socketPath()));
        QVERIFY(broken.connectTo(socketPath()));
        // All three parts go out together: the frame before the bad one still has to be delivered,
        // the one after it must be dropped although it may already have been received.
        broken.sendBytes(phonelink::phoneframe::encode({Channel::UserInfo, {{"before", 1}}, {}}) +
                         bad +
                         phonelink::phoneframe::encode({Channel::UserInfo, {{"after", 1}}, {}}));
        QCOMPARE(broken.readUntilClosed(), QByteArray());
        QVERIFY(!broken.isOpen());
        QCOMPARE(capture.lines(), QStringList{"Watch: Closed a phone link connection: " + reason});
        good.send(Channel::UserInfo, {{"good", 1}});
        // Two events in all, and the second has to be the good phone's. If the frame behind the
        // bad one had been delivered, it would show up in the recorded list.
        QTRY_COMPARE(recorder.eventsOf("userInfo").size(), 2);
        QCOMPARE(recorder.eventsOf("userInfo").at(0).payload, (QJsonObject{{"before", 1}}));
        QCOMPARE(recorder.eventsOf("userInfo").at(1).payload, (QJsonObject{{"good", 1}}));
        QVERIFY(good.isOpen());
        QVERIFY(link.isReachable());
    }

    void lastContextIsOfferedAtNextLaunch() {
        const QJsonObject second{{"deviceID", "newer"}, {"n", 2}};
        {
            PhoneLinkServer link(socketPath(), store());
            QCOMPARE(link.receivedApplicationContext(), QJsonObject());
            LinkRecorder recorder(link);
            link.activate();
            QTRY_VERIFY(activated(recorder));
            RawPhone phone;
            QVERIFY(phone.connectTo(socketPath()));
            phone.send(Channel::ApplicationContext, {{"deviceID", "older"}});
            phone.send(Channel::ApplicationContext, second);
            phone.send(Channel::UserInfo, {{"deviceID", "not a context"}});
            phone.send(Channel::Message, {{"deviceID", "nor this"}});
            // Frames of one connection are handled in order, so once the message has arrived both
            // contexts and the user info have been dealt with.
            QTRY_COMPARE(recorder.eventsOf("message").size(), 1);
            QCOMPARE(link.receivedApplicationContext(), second);
        }
        QCOMPARE(modeOf(store().filePath()), 0600);
        // Never activated: the stored context has to be available from construction on.
        PhoneLinkServer relaunched(socketPath(), store());
        QCOMPARE(relaunched.receivedApplicationContext(), second);
    }

    void unreadableStoredContextIsEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("{\"deviceID\":");
        QTest::newRow("array") << QByteArray(R"(["deviceID"])");
        QTest::newRow("empty file") << QByteArray();
    }
    void unreadableStoredContextIsEmpty() {
        QFETCH(QByteArray, content);
        // The store's directory does not exist yet, as no server has saved anything since init().
        QVERIFY(QDir().mkpath(QFileInfo(store().filePath()).path()));
        QFile file(store().filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        PhoneLinkServer link(socketPath(), store());
        QCOMPARE(link.receivedApplicationContext(), QJsonObject());
    }

    void peerOfAnotherUserIsRefused() {
        if (::getuid() != 0)
            QSKIP("needs root to connect as another user");
        testsupport::DiagnosticsCapture capture;
        PhoneLinkServer link(socketPath(), store());
        LinkRecorder recorder(link);
        link.activate();
        QTRY_VERIFY(activated(recorder));
        // Open the private directory up, so only the peer check stands in the way.
        QVERIFY(::chmod(QFile::encodeName(QFileInfo(socketPath()).path()).constData(), 0755) == 0);
        // Connecting to a local socket needs write permission on its file, besides passage through
        // the directories above it.
        QVERIFY(::chmod(QFile::encodeName(socketPath()).constData(), 0777) == 0);

        const QByteArray frame = phonelink::phoneframe::encode(
            {Channel::ApplicationContext, {{"deviceID", "intruder"}}, {}});
        // 0 means the connection was closed without an answer; the other codes tell a failed user
        // switch or connection apart from a watch that let the peer in.
        QCOMPARE(connectAsOtherUser(socketPath(), frame), 0);
        QCOMPARE(capture.lines(),
                 QStringList{"Watch: Refused a phone link connection from uid 65534"});
        QCOMPARE(recorder.events().size(), 1); // only the activation
        QVERIFY(!link.isReachable());
        QCOMPARE(link.receivedApplicationContext(), QJsonObject());

        RawPhone own;
        // Shows that refusing the peer did not stop the watch from listening to its own user.
        QVERIFY(own.connectTo(socketPath()));
        QTRY_VERIFY(link.isReachable());
    }

    void floodBeyondTheCapClosesTheNewest() {
        // Room for the cap and a few more: with no cap, the flood would use up the files.
        FewFilesWatch watch(socketPath(), store().filePath(), PhoneLinkServer::maxConnections + 8);
        QVERIFY(watch.waitUntilReady());
        QList<int> flood;
        // A failed QVERIFY2 returns from the test at once, and the guard then closes whatever was
        // opened so far.
        auto cleanup = qScopeGuard([&] { closeAll(flood); });
        // With a cap of 32, the connections numbered 0 to 31 stay and the other 68 are closed.
        // Each connect succeeds even beyond the cap, since the watch can only close what it has
        // accepted.
        for (int i = 0; i < 100; ++i) {
            const int fd = connectRaw(socketPath());
            QVERIFY2(fd >= 0, qPrintable(QString("connection %1: %2").arg(i).arg(errno)));
            flood.append(fd);
        }
        // The watch takes connections in the order they came and closes each beyond the cap.
        for (int i = PhoneLinkServer::maxConnections; i < flood.size(); ++i)
            QVERIFY2(closedByWatch(flood.at(i), 5000), qPrintable(QString::number(i)));
        // No waiting is needed: the later connections have been closed by now, so the fate of
        // these earlier ones is already decided.
        for (int i = 0; i < PhoneLinkServer::maxConnections; ++i)
            QVERIFY2(!closedByWatch(flood.at(i), 0), qPrintable(QString::number(i)));
        QVERIFY(!phoneIsServed(socketPath())); // the newest again
        closeAll(flood);
        // The watch needs a moment to notice the closed connections and free their places, so the
        // attempt is repeated.
        QTRY_VERIFY_WITH_TIMEOUT(phoneIsServed(socketPath()), 10000);
        // The cap line has to appear once for the whole flood, not once for each connection turned
        // away.
        QCOMPARE(watch.stop(), (QStringList{"ready", capLine}));
    }

    void linkListensAgainAfterFilesRanOut() {
        // Fewer files than the cap: the flood uses them up, and accepting the next one fails.
        FewFilesWatch watch(socketPath(), store().filePath(), 8);
        QVERIFY(watch.waitUntilReady());
        QList<int> flood;
        auto cleanup = qScopeGuard([&] { closeAll(flood); });
        // Keep connecting until the socket went away twice: once when the files ran out, once
        // more after the watch listened again while they were still used up.
        int outages = 0;
        bool listening = true;
        QElapsedTimer elapsed;
        elapsed.start();
        // The time limit ends the loop if the socket never goes away; the comparison after it then
        // reports the missing outage.
        while (outages < 2 && elapsed.elapsed() < 8000) {
            // Once the watch stops accepting, its queue fills up. The short wait keeps such an
            // attempt from eating the eight seconds, and its error counts neither as an outage nor
            // as listening.
            const int fd = connectRaw(socketPath(), 200);
            if (fd >= 0) {
                flood.append(fd);
                listening = true;
            } else if (errno == ENOENT || errno == ECONNREFUSED) {
                // Counts only the change from listening to gone. Connected, missing, refused,
                // connected, missing gives 1, 1, 1, 2 from the second attempt on, so repeated
                // failures within one outage add nothing.
                outages += listening ? 1 : 0;
                listening = false;
                QThread::msleep(10);
            }
        }
        QCOMPARE(outages, 2);
        closeAll(flood);
        // Closing the flood gives the watch its files back, and it has to recover by itself
        // without a new activation.
        QTRY_VERIFY_WITH_TIMEOUT(phoneIsServed(socketPath()), 10000);
        QVERIFY(QFileInfo::exists(socketPath()));
        // Two outages but one line: the link does not repeat the message while the files stay used
        // up.
        QCOMPARE(watch.stop(), (QStringList{"ready", stoppedListeningLine}));
    }

    void defaultSocketPathFollowsRuntimeDir() {
        // A null result means the variable was not set, which differs from set but empty; the
        // restore below relies on that.
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", "/run/user/1234");
        QCOMPARE(phonelink::phoneaddress::defaultSocketPath(),
                 QString("/run/user/1234/parlova-watch/phone-link"));
        qunsetenv("XDG_RUNTIME_DIR");
        // /tmp is shared by all users, so the fallback name carries the user id.
        QCOMPARE(phonelink::phoneaddress::defaultSocketPath(),
                 QString("/tmp/parlova-watch-%1/phone-link").arg(::getuid()));
        if (!saved.isNull())
            qputenv("XDG_RUNTIME_DIR", saved);
        // On Linux sun_path holds 108 bytes including the final NUL, so 107 characters are the
        // longest path that fits.
        QVERIFY(phonelink::phoneaddress::fitsSocketAddress(QString(107, 'a')));
        QVERIFY(!phonelink::phoneaddress::fitsSocketAddress(QString(108, 'a')));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Program name, marker, socket path, context file and headroom make five. This has to be
    // checked before qExec(), which would take the marker for one of its own options.
    if (argc == 5 && qstrcmp(argv[1], serveArgument) == 0)
        return serveWithFewFiles(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]),
                                 std::atoi(argv[4]));
    TestPhoneLinkServer test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_phonelinkserver.moc"
