// SPDX-License-Identifier: GPL-3.0-or-later
// One watch per user: the first start listens, a later one hands its options over. The later
// start is this executable run again, a process of its own, as a second parlova-watch is.
#include "DiagnosticsCapture.h"
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using app::HandOver;
using app::SingleInstance;

namespace {

constexpr char laterStartArgument[] = "--later-start";

// The later start: hands `listen` to the socket at `path` and prints how its start went.
int runLaterStart(const QString& path, bool listen) {
    SingleInstance instance(path);
    const SingleInstance::Start start = instance.start(HandOver{listen});
    std::printf("%d %s\n", int(start), qPrintable(instance.errorText()));
    return 0;
}

// A socket file with nobody behind it, as a watch that crashed leaves it.
bool leaveStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = path.toLocal8Bit();
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound && QFile::exists(path);
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString path() const { return dir_.filePath("run/parlova-watch/instance"); }

    // Starts this executable as a later start and gives what it printed once it ended.
    QString laterStart(bool listen) {
        QProcess later;
        later.start(QCoreApplication::applicationFilePath(),
                    {laterStartArgument, path(), listen ? "listen" : "raise"});
        if (!later.waitForStarted())
            return "did not start";
        // The event loop runs meanwhile: this process's instance answers it.
        if (!QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 20000))
            return "did not end";
        return QString::fromLocal8Bit(later.readAllStandardOutput()).trimmed();
    }

private slots:
    // A fresh runtime folder for each case, as the session makes it.
    void init() {
        QDir run(dir_.filePath("run"));
        QVERIFY(run.removeRecursively());
        QVERIFY(run.mkpath("."));
    }

    void handOverLines_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("listen"); // -1: refused
        QTest::newRow("listen") << QByteArray("{\"listen\":true}\n") << 1;
        QTest::newRow("raise only") << QByteArray("{\"listen\": false}\n") << 0;
        QTest::newRow("no line end") << QByteArray("{\"listen\":true}") << -1;
        QTest::newRow("not an object") << QByteArray("[true]\n") << -1;
        QTest::newRow("a text for a flag") << QByteArray("{\"listen\":\"yes\"}\n") << -1;
        QTest::newRow("a member more") << QByteArray("{\"listen\":true,\"round\":true}\n") << -1;
        QTest::newRow("no member") << QByteArray("{}\n") << -1;
        QTest::newRow("not JSON") << QByteArray("listen\n") << -1;
    }
    void handOverLines() {
        QFETCH(QByteArray, line);
        QFETCH(int, listen);
        const std::optional<HandOver> read = HandOver::decode(line);
        QCOMPARE(read.has_value(), listen >= 0);
        if (!read)
            return;
        QCOMPARE(int(read->listen), listen);
        QCOMPARE(HandOver::decode(read->encode())->listen, read->listen);
    }

    // A later start, a process of its own, hands its options over and is told they were
    // taken; the first one raises and listens only for what it was handed.
    void aLaterStartHandsItsOptionsOver_data() {
        QTest::addColumn<bool>("listen");
        QTest::newRow("--listen") << true;
        QTest::newRow("no options") << false;
    }
    void aLaterStartHandsItsOptionsOver() {
        QFETCH(bool, listen);
        SingleInstance first(path());
        QCOMPARE(first.start(HandOver{}), SingleInstance::Start::First);
        QCOMPARE(int(QFileInfo(QFileInfo(path()).absolutePath()).permissions()) & 0x0077, 0);
        QSignalSpy handed(&first, &SingleInstance::handedOver);
        QCOMPARE(laterStart(listen), QString::number(int(SingleInstance::Start::HandedOver)));
        QTRY_COMPARE(handed.size(), 1);
        QCOMPARE(handed.first().first().value<HandOver>().listen, listen);
    }

    // A watch that crashed left its socket: the next start takes its place, and the one after
    // that hands over to it.
    void aSocketLeftByACrashIsTakenOver() {
        QVERIFY(QDir().mkdir(QFileInfo(path()).absolutePath()));
        QVERIFY(leaveStaleSocket(path()));
        SingleInstance next(path());
        QCOMPARE(next.start(HandOver{}), SingleInstance::Start::First);
        QSignalSpy handed(&next, &SingleInstance::handedOver);
        QCOMPARE(laterStart(true), QString::number(int(SingleInstance::Start::HandedOver)));
        QTRY_COMPARE(handed.size(), 1);
    }

    // A start with options of its own leaves the running watch alone and does not take its
    // place either.
    void aStartThatKeepsToItselfLeavesTheRunningOneAlone() {
        SingleInstance first(path());
        QCOMPARE(first.start(HandOver{}), SingleInstance::Start::First);
        QSignalSpy handed(&first, &SingleInstance::handedOver);
        SingleInstance alongside(path());
        QCOMPARE(alongside.start(HandOver{true}, false), SingleInstance::Start::Alongside);
        QCOMPARE(laterStart(false), QString::number(int(SingleInstance::Start::HandedOver)));
        QTRY_COMPARE(handed.size(), 1);
    }

    // What reaches the socket from a client that is not a watch changes nothing and is closed.
    void aBadHandOverIsClosedAndChangesNothing_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("not a hand-over") << QByteArray("{\"round\":true}\n");
        QTest::newRow("a line past the limit")
            << QByteArray(SingleInstance::maxLineLength + 10, ' ');
    }
    void aBadHandOverIsClosedAndChangesNothing() {
        QFETCH(QByteArray, sent);
        SingleInstance first(path());
        QCOMPARE(first.start(HandOver{}), SingleInstance::Start::First);
        QSignalSpy handed(&first, &SingleInstance::handedOver);
        QLocalSocket client;
        client.connectToServer(path());
        QVERIFY(client.waitForConnected());
        client.write(sent);
        QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(client.readAll(), QByteArray());
        QCOMPARE(handed.size(), 0);
        // And it still takes the next good one.
        QCOMPARE(laterStart(true), QString::number(int(SingleInstance::Start::HandedOver)));
        QTRY_COMPARE(handed.size(), 1);
    }

    void aPathTooLongForASocketFails() {
        SingleInstance instance(dir_.filePath(QString(120, 'x') + "/instance"));
        QCOMPARE(instance.start(HandOver{}), SingleInstance::Start::Failed);
        QVERIFY2(instance.errorText().endsWith("is too long for a socket"),
                 qPrintable(instance.errorText()));
    }
};

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], laterStartArgument) == 0)
        return runLaterStart(QString::fromLocal8Bit(argv[2]), qstrcmp(argv[3], "listen") == 0);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_singleinstance.moc"
