// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
#include "ThisExecutable.h"
#include "history/ChatHistory.h"
#include "history/HistoryStore.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace history;

namespace {

const char writeArgument[] = "--write-history";
const char streamArgument[] = "--stream-into-history";

const QDateTime start = QDateTime(QDate(2026, 12, 3), QTime(14, 2), Qt::UTC);

// A chat of one prompt and its answer, `minutes` after the start.
QList<HistoryChange> exchange(const QString& key, const QString& title, const QString& answer,
                              int minutes = 0, qint64 chatId = 900) {
    const QDateTime when = start.addSecs(60 * minutes);
    return {change::NewChat{key, title, when},
            change::ChatId{key, chatId},
            change::AddMessage{key, 0, {1, "user", title, {}, QString("text")}, when},
            change::AddMessage{key, 1, {2, "assistant", {}, {}, QString("text")}, when},
            change::AppendText{key, 1, answer.left(answer.size() / 2), when},
            change::AppendText{key, 1, answer.mid(answer.size() / 2), when.addSecs(1)},
            change::Renumber{key, 1, 5001}};
}

QStringList keysOf(const QList<ChatSummary>& chats) {
    QStringList keys;
    for (const ChatSummary& chat : chats)
        keys << chat.key;
    return keys;
}

// The child that writes through the history's thread and exits.
int writeHistory(const QString& path) {
    ChatHistory history(path);
    for (const HistoryChange& change :
         exchange("first", "Robert'); DROP TABLE chats; --", "Little Bobby Tables", 0) +
             exchange("second", "What is 6 * 7?", "**42**", 1, 901))
        history.write(change);
    history.write(change::AddMessage{
        "second", 2, {5001, QString(failureWriter), {}, {}, {}}, start.addSecs(120)});
    history.write(
        change::AddMessage{"second",
                           3,
                           {5002, "assistant", {}, QString("data:image/png;base64,iVBO"), "image"},
                           start.addSecs(121)});
    history.flush();
    return 0;
}

// The child that keeps one whole chat, then streams an answer into a second one until it is
// killed: a numbered piece at a time, flushed now and then, announcing each flush.
int streamIntoHistory(const QString& path) {
    ChatHistory history(path);
    for (const HistoryChange& change : exchange("whole", "Kept whole", "All of it.", 0))
        history.write(change);
    history.write(change::NewChat{"streaming", "Streaming", start.addSecs(60)});
    history.write(change::AddMessage{"streaming", 0, {1, "user", "Go on", {}, {}}, start});
    history.write(change::AddMessage{"streaming", 1, {2, "assistant", {}, {}, {}}, start});
    history.flush();
    std::puts("streaming");
    std::fflush(stdout);
    for (int piece = 0;; ++piece) {
        history.write(change::AppendText{"streaming", 1, QString("<%1>").arg(piece), start});
        // At about the pace of a fast answer, so that the file does not grow without end.
        QThread::usleep(50);
    }
}

bool fileMode(const QString& path, QFileDevice::Permissions mode) {
    return (QFileInfo(path).permissions() &
            ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)) == mode;
}

} // namespace

class TestHistoryStore : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    QString path() const { return folder_.filePath("parlova-watch/chat-history.sqlite3"); }

private slots:
    void init() {
        QFile::remove(path());
        for (const char* side : {"-wal", "-shm", ".damaged"})
            QFile::remove(path() + side);
    }

    void readsBackInAFreshProcessWhatAnotherWrote() {
        QVERIFY(testsupport::runThisExecutable({writeArgument, path()}));
        HistoryStore store(path());
        const QList<ChatSummary> chats = store.chats();
        QCOMPARE(keysOf(chats), QStringList({"second", "first"}));
        QCOMPARE(chats.at(1).title, "Robert'); DROP TABLE chats; --");
        QCOMPARE(chats.at(0).chatId, 901);
        QCOMPARE(chats.at(0).lastMessage, start.addSecs(121));

        const std::optional<StoredChat> second = store.chat("second");
        QVERIFY(second);
        const QList<StoredMessage> expected{
            {1, "user", "What is 6 * 7?", {}, QString("text")},
            {5001, "assistant", "**42**", {}, QString("text")},
            {5001, QString(failureWriter), {}, {}, {}},
            {5002, "assistant", {}, QString("data:image/png;base64,iVBO"), QString("image")}};
        QCOMPARE(second->messages, expected);
        QCOMPARE(store.chat("first")->messages.at(1).text, "Little Bobby Tables");
        QVERIFY(!store.chat("third"));
    }

    void fileIsTheOwnersAloneInAFolderOfTheOwner() {
        QVERIFY(testsupport::runThisExecutable({writeArgument, path()}));
        QVERIFY(fileMode(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(fileMode(QFileInfo(path()).absolutePath(),
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    void tightensAFileLeftMoreOpen() {
        { HistoryStore store(path()); }
        QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadOther | QFileDevice::ReadGroup);
        HistoryStore store(path());
        QVERIFY(fileMode(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    void keepsToItsBounds_data() {
        QTest::addColumn<int>("chats");
        QTest::addColumn<int>("answerLength");
        QTest::addColumn<int>("kept");
        QTest::newRow("200 small chats all stay") << 200 << 10 << 200;
        QTest::newRow("the 201st pushes out the oldest") << 201 << 10 << 200;
        QTest::newRow("250 give the newest 200") << 250 << 10 << 200;
        // 1 MB of UTF-8 per answer: 20 fit into 20 MB with their prompts, not 21.
        QTest::newRow("20 MB keeps the newest that fit") << 30 << 999'000 << 20;
        QTest::newRow("one chat larger than the bound stays") << 1 << 21'000'000 << 1;
    }
    void keepsToItsBounds() {
        QFETCH(int, chats);
        QFETCH(int, answerLength);
        QFETCH(int, kept);
        HistoryStore store(path());
        const QString answer(answerLength, QLatin1Char('a'));
        for (int i = 0; i < chats; ++i)
            store.apply(exchange(QString::number(i), QString("chat %1").arg(i), answer, i));
        const QList<ChatSummary> left = store.chats();
        QCOMPARE(left.size(), kept);
        QCOMPARE(left.first().key, QString::number(chats - 1));
        QCOMPARE(left.last().key, QString::number(chats - kept));
        QVERIFY(QFileInfo(path()).size() <= HistoryStore::maxBytes + 2'000'000 ||
                answerLength > HistoryStore::maxBytes);
    }

    void deletesOneChatAndAll() {
        HistoryStore store(path());
        for (int i = 0; i < 3; ++i)
            store.apply(exchange(QString::number(i), "chat", "answer", i));
        store.apply({change::Remove{"1"}});
        QCOMPARE(keysOf(store.chats()), QStringList({"2", "0"}));
        QVERIFY(!store.chat("1"));
        // A message of a deleted chat does not bring it back.
        store.apply({change::AddMessage{"1", 5, {9, "user", "late", {}, {}}, start}});
        QVERIFY(!store.chat("1"));
        store.apply({change::RemoveAll{}});
        QVERIFY(store.chats().isEmpty());
        HistoryStore again(path());
        QVERIFY(again.chats().isEmpty());
    }

    void movesADamagedFileAsideAndStartsANewOne_data() {
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<qint64>("at");
        QTest::newRow("not a database")
            << QByteArray("this is no SQLite file\n").repeated(100) << qint64(0);
        QTest::newRow("pages overwritten") << QByteArray(8192, '\xa5') << qint64(4096);
    }
    void movesADamagedFileAsideAndStartsANewOne() {
        QFETCH(QByteArray, damage);
        QFETCH(qint64, at);
        {
            HistoryStore store(path());
            for (int i = 0; i < 40; ++i)
                store.apply(exchange(QString::number(i), "chat", QString(400, 'x'), i));
        }
        QFile::remove(path() + "-wal");
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(at));
        file.write(damage);
        file.close();

        testsupport::DiagnosticsCapture diagnostics;
        HistoryStore store(path());
        QCOMPARE(diagnostics.lines(),
                 QStringList({QString("The chat history at %1 was damaged; it was moved to "
                                      "%1.damaged and a new one started.")
                                  .arg(path())}));
        QVERIFY(QFile::exists(path() + ".damaged"));
        QVERIFY(store.isOpen());
        QVERIFY(store.chats().isEmpty());
        store.apply(exchange("new", "a new start", "fine"));
        QCOMPARE(keysOf(HistoryStore(path()).chats()), QStringList({"new"}));
    }

    // Where no folder can be made (a file stands in its place), nothing is kept and nothing
    // breaks.
    void aPlaceWhereNothingCanBeKeptSaysSoOnce() {
        const QString blocked = folder_.filePath("a-file");
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        testsupport::DiagnosticsCapture diagnostics;
        HistoryStore store(blocked + "/parlova-watch/chat-history.sqlite3");
        QCOMPARE(diagnostics.lines(), QStringList({"The chat history cannot be kept: no folder " +
                                                   blocked + "/parlova-watch"}));
        QVERIFY(!store.isOpen());
        QVERIFY(!store.apply(exchange("k", "title", "answer")));
        QVERIFY(store.chats().isEmpty());
        QVERIFY(!store.chat("k"));
        QCOMPARE(diagnostics.lines().size(), 1);
    }

    void aKillWhileAnAnswerStreamsLeavesTheFileWhole() {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {streamArgument, path()});
        QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(child.readLine().trimmed(), "streaming");
        // Let a good many pieces go in, whatever the machine's speed.
        const auto streamedSoFar = [this] {
            const std::optional<StoredChat> chat = HistoryStore(path()).chat("streaming");
            return chat ? chat->messages.at(1).text.size() : 0;
        };
        QVERIFY(QTest::qWaitFor([&] { return streamedSoFar() > 20'000; }, 30000));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));

        HistoryStore store(path());
        QVERIFY(store.isOpen());
        QCOMPARE(keysOf(store.chats()), QStringList({"streaming", "whole"}));
        QCOMPARE(store.chat("whole")->messages.at(1).text, "All of it.");
        // Every piece that is there is whole, and they are in order from the first.
        const QString streamed = store.chat("streaming")->messages.at(1).text;
        QVERIFY(streamed.size() > 20'000);
        QStringList pieces = streamed.split('>', Qt::SkipEmptyParts);
        for (int i = 0; i < pieces.size(); ++i)
            QCOMPARE(pieces.at(i), QString("<%1").arg(i));
        QVERIFY(streamed.endsWith('>'));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], writeArgument) == 0)
        return writeHistory(QFile::decodeName(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], streamArgument) == 0)
        return streamIntoHistory(QFile::decodeName(argv[2]));
    TestHistoryStore test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_historystore.moc"
