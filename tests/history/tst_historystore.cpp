// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
#include "ThisExecutable.h"
#include "VirtualClock.h"
#include "history/ChatHistory.h"
#include "history/HistoryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

#include <sqlite3.h>

using namespace history;

namespace {

// Exercises the chat history at two levels: HistoryStore applied directly to its SQLite file, and
// ChatHistory, which queues changes and writes them in batches. Changes go in as lists of
// HistoryChange, and many checks read them back through a fresh HistoryStore on the same path, so
// they see what reached the file and not what is still queued. Tests that need a second process
// start this same executable with one of the two arguments below, and main() then runs a writer
// function in place of the tests.
const char writeArgument[] = "--write-history";
const char streamArgument[] = "--stream-into-history";

// A fixed UTC time, so that the order of chats and the times read back do not depend on the clock
// or time zone of the machine.
const QDateTime start = QDateTime(QDate(2026, 12, 3), QTime(14, 2), Qt::UTC);

// A chat of one prompt and its answer, `minutes` after the start.
QList<HistoryChange> exchange(const QString& key, const QString& title, const QString& answer,
                              int minutes = 0, qint64 chatId = 900) {
    // The order of chats in the tests rests on this: a larger `minutes` makes a newer chat.
    const QDateTime when = start.addSecs(60 * minutes);
    // The order matters: the chat comes before its messages, and the answer's row before the text
    // appended to it. The answer arrives in two halves, so "**42**" goes in as "**4" and "2**",
    // and reading it back whole shows that the parts are joined. It starts as number 2 and is
    // renumbered to 5001 last, which leaves its position 1 unchanged.
    return {change::NewChat{key, title, when},
            change::ChatId{key, chatId},
            change::AddMessage{key, 0, {1, "user", title, {}, QString("text")}, when},
            change::AddMessage{key, 1, {2, "assistant", {}, {}, QString("text")}, when},
            change::AppendText{key, 1, answer.left(answer.size() / 2), when},
            change::AppendText{key, 1, answer.mid(answer.size() / 2), when.addSecs(1)},
            change::Renumber{key, 1, 5001}};
}

// Keeps the order of the list, so that comparing the keys checks the sorting of the chats as well
// as which ones are there.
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
    // Carries the number 5001 that the answer before it was renumbered to. Position, not number,
    // tells the messages of a chat apart, so both must survive.
    history.write(change::AddMessage{
        "second", 2, {5001, QString(failureWriter), {}, {}, {}}, start.addSecs(120)});
    history.write(
        change::AddMessage{"second",
                           3,
                           {5002, "assistant", {}, QString("data:image/png;base64,iVBO"), "image"},
                           start.addSecs(121)});
    // The changes are only queued until here; the flush gets them into the file before the process
    // ends.
    history.flush();
    return 0;
}

// The child that keeps one whole chat, then streams an answer into a second one until it is
// killed: a numbered piece at a time, flushed now and then, announcing each flush.
int streamIntoHistory(const QString& path) {
    ChatHistory history(path);
    for (const HistoryChange& change : exchange("whole", "Kept whole", "All of it.", 0))
        history.write(change);
    // A minute after "whole", so this chat sorts first, although the messages and pieces that
    // follow are stamped with the earlier `start`.
    history.write(change::NewChat{"streaming", "Streaming", start.addSecs(60)});
    history.write(change::AddMessage{"streaming", 0, {1, "user", "Go on", {}, {}}, start});
    history.write(change::AddMessage{"streaming", 1, {2, "assistant", {}, {}, {}}, start});
    history.flush();
    // Printed once, after the flush, so that the parent starts to look only when both chats are in
    // the file. Standard output to a pipe is buffered in full, and the loop below never returns,
    // so without the fflush the line would not arrive.
    std::puts("streaming");
    std::fflush(stdout);
    for (int piece = 0;; ++piece) {
        // The closing '>' marks where a piece ends and the number gives its place, so the parent
        // can tell a cut piece, a missing one and a swapped one apart.
        history.write(change::AppendText{"streaming", 1, QString("<%1>").arg(piece), start});
        // At about the pace of a fast answer, so that the file does not grow without end; the
        // history's tick runs in the event loop.
        QThread::usleep(50);
        QCoreApplication::processEvents();
    }
}

// Another window's connection in the middle of a write: the file is locked until release().
class WriteLock {
public:
    // Opens without SQLITE_OPEN_CREATE, so the file must exist already; otherwise locked() stays
    // false. BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the
    // first write.
    explicit WriteLock(const QString& path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        locked_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLock() {
        release();
        sqlite3_close_v2(db_);
    }
    bool locked() const { return locked_; }
    // May be called more than once: the destructor calls it again after a test has, and the flag
    // keeps a second ROLLBACK from being sent. Nothing was written under the lock, so the rollback
    // leaves the file as it was.
    void release() {
        if (locked_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        locked_ = false;
    }

private:
    sqlite3* db_ = nullptr;
    bool locked_ = false;
};

// Both ends are included: piecesFrom(0, 2) gives "[0][1][2]". A missing or doubled piece shows up
// as a difference in the text.
QString piecesFrom(int first, int last) {
    QString pieces;
    for (int i = first; i <= last; ++i)
        pieces += QString("[%1]").arg(i);
    return pieces;
}

// Qt reports the current user's rights in the User flags beside those of the owner. They are
// masked out, and the rest must match exactly, so one extra group or other bit makes this false.
bool fileMode(const QString& path, QFileDevice::Permissions mode) {
    return (QFileInfo(path).permissions() &
            ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)) == mode;
}

} // namespace

// The tests share one temporary folder and one path, and init() clears the files between them, so
// each test and each data row starts without a database. The tests of retries and ticks put a
// VirtualClock in place before the ChatHistory, so that time moves only when they advance it, and
// a DiagnosticsCapture to count what is said.
class TestHistoryStore : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    // The subfolder does not exist at first: creating it is part of what is tested.
    QString path() const { return folder_.filePath("parlova-watch/chat-history.sqlite3"); }

private slots:
    // The WAL and shared memory files go together with the database, since SQLite would otherwise
    // find the log of a removed file beside the new one. A leftover .damaged file would let the
    // check for the moved file pass without a move.
    void init() {
        QFile::remove(path());
        for (const char* side : {"-wal", "-shm", ".damaged"})
            QFile::remove(path() + side);
    }

    void readsBackInAFreshProcessWhatAnotherWrote() {
        QVERIFY(testsupport::runThisExecutable({writeArgument, path()}));
        // The writing was done by another process, so whatever this store returns can only come
        // from the file.
        HistoryStore store(path());
        const QList<ChatSummary> chats = store.chats();
        // Newest first: the last change of "second" is 121 seconds after the start, that of
        // "first" only one second.
        QCOMPARE(keysOf(chats), QStringList({"second", "first"}));
        // The quote and the SQL in the title must come back as plain text, with the table still
        // there.
        QCOMPARE(chats.at(1).title, "Robert'); DROP TABLE chats; --");
        QCOMPARE(chats.at(0).chatId, 901);
        QCOMPARE(chats.at(0).lastMessage, start.addSecs(121));

        const std::optional<StoredChat> second = store.chat("second");
        QVERIFY(second);
        // The answer shows its two halves joined and its new number 5001 in place of 2. The fields
        // left empty on writing must come back empty, and the image message keeps its data with no
        // text.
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
        // Makes the file 0644 without the owner's part changing; opening it again must bring it
        // back to 0600.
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
        // Chats 0 to 200 go in, and chat 0, the oldest, has to go: the keys left run from 200 down
        // to 1.
        QTest::newRow("the 201st pushes out the oldest") << 201 << 10 << 200;
        QTest::newRow("250 give the newest 200") << 250 << 10 << 200;
        // 1 MB of UTF-8 per answer: 20 fit into 20 MB with their prompts, not 21.
        QTest::newRow("20 MB keeps the newest that fit") << 30 << 999'000 << 20;
        // The newest chat is kept even when it alone is over the bound, so the history is not
        // emptied by one long answer.
        QTest::newRow("one chat larger than the bound stays") << 1 << 21'000'000 << 1;
    }
    void keepsToItsBounds() {
        QFETCH(int, chats);
        QFETCH(int, answerLength);
        QFETCH(int, kept);
        HistoryStore store(path());
        const QString answer(answerLength, QLatin1Char('a'));
        // The index serves as key and as minutes, so a higher key is a newer chat.
        for (int i = 0; i < chats; ++i)
            store.apply(exchange(QString::number(i), QString("chat %1").arg(i), answer, i));
        const QList<ChatSummary> left = store.chats();
        QCOMPARE(left.size(), kept);
        QCOMPARE(left.first().key, QString::number(chats - 1));
        // With 250 chats and 200 kept, the oldest one left is 50; with 30 and 20 it is 10.
        // Together with the size and the first key this shows that it is the oldest that went.
        QCOMPARE(left.last().key, QString::number(chats - kept));
        // The allowance of 2,000,000 bytes covers what the database needs beside the text. The row
        // with a single answer of 21,000,000 characters is exempt, as its text alone is over the
        // bound.
        QVERIFY(QFileInfo(path()).size() <= HistoryStore::maxBytes + 2'000'000 ||
                answerLength > HistoryStore::maxBytes);
        // After a prune the database and its WAL hold at most twice what they keep, beside
        // the pages that 200 chats take whatever their size.
        if (kept < chats) {
            // The 16 allows for each chat's short prompt. For the large row this is 20 * 999,016 =
            // 19,980,320 bytes of content, so the files may take up to 41,960,640.
            const qint64 content = qint64(kept) * (answerLength + 16);
            // Measured while the store is still open, since SQLite removes the WAL when the last
            // connection closes. A file that is not there counts as 0.
            const qint64 files = QFileInfo(path()).size() + QFileInfo(path() + "-wal").size();
            QVERIFY2(
                files <= 2 * content + 2'000'000,
                qPrintable(QString("%1 bytes of files for %2 of text").arg(files).arg(content)));
        }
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
        // A second connection, so the emptiness is read from the file and not from anything the
        // first store holds.
        HistoryStore again(path());
        QVERIFY(again.chats().isEmpty());
    }

    void movesADamagedFileAsideAndStartsANewOne_data() {
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<qint64>("at");
        // These 2,300 bytes replace the start of the file, where SQLite keeps its header.
        QTest::newRow("not a database")
            << QByteArray("this is no SQLite file\n").repeated(100) << qint64(0);
        // Here the first 4,096 bytes stay intact, so the file still begins like a database and the
        // damage has to be found further in.
        QTest::newRow("pages overwritten") << QByteArray(8192, '\xa5') << qint64(4096);
    }
    void movesADamagedFileAsideAndStartsANewOne() {
        QFETCH(QByteArray, damage);
        QFETCH(qint64, at);
        {
            // Closing the store at the end of this scope lets SQLite move the WAL into the main
            // file, so that the bytes written below hit real content. Forty chats make the file
            // long enough for that.
            HistoryStore store(path());
            for (int i = 0; i < 40; ++i)
                store.apply(exchange(QString::number(i), "chat", QString(400, 'x'), i));
        }
        // A log left beside the file could supply good copies of the pages about to be
        // overwritten.
        QFile::remove(path() + "-wal");
        QFile file(path());
        // ReadWrite keeps the existing content; WriteOnly alone would truncate the file and leave
        // only the damage.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(at));
        file.write(damage);
        file.close();

        // Has to be in place before the store opens, as the message comes from the constructor.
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
        // Read through another store, to show that the new file takes writes and that others can
        // open it.
        QCOMPARE(keysOf(HistoryStore(path()).chats()), QStringList({"new"}));
    }

    // Where no folder can be made (a file stands in its place), nothing is kept and nothing
    // breaks.
    void aPlaceWhereNothingCanBeKeptSaysSoOnce() {
        // An ordinary file takes the place of a parent folder, so making the folder fails for root
        // too, which a test by permissions would not ensure.
        const QString blocked = folder_.filePath("a-file");
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        testsupport::DiagnosticsCapture diagnostics;
        HistoryStore store(blocked + "/parlova-watch/chat-history.sqlite3");
        QCOMPARE(diagnostics.lines(), QStringList({"The chat history cannot be kept: no folder " +
                                                   blocked + "/parlova-watch"}));
        QVERIFY(!store.isOpen());
        QCOMPARE(store.apply(exchange("k", "title", "answer")), HistoryStore::Outcome::Failed);
        QVERIFY(store.chats().isEmpty());
        QVERIFY(!store.chat("k"));
        // The write and the two reads above fail quietly: the line from opening is the only one.
        QCOMPARE(diagnostics.lines().size(), 1);
    }

    // A write that failed while another window held the file goes in before the later ones,
    // so the answer has no hole and a chat whose first row failed is not lost.
    void aFailedWriteStaysQueuedAndGoesInOrder_data() {
        // True puts the chat and its first piece in the file before the lock, so only appended
        // text fails; false makes the chat's own row part of the failed write.
        QTest::addColumn<bool>("chatBeforeTheLock");
        QTest::newRow("pieces of an answer") << true;
        QTest::newRow("a new chat") << false;
    }
    void aFailedWriteStaysQueuedAndGoesInOrder() {
        QFETCH(bool, chatBeforeTheLock);
        testsupport::VirtualClock clock;
        testsupport::DiagnosticsCapture diagnostics;
        ChatHistory history(path());
        const QList<HistoryChange> chat{
            change::NewChat{"k", "Count", start},
            change::AddMessage{"k", 0, {1, "user", "Count to 6", {}, {}}, start},
            change::AddMessage{"k", 1, {2, "assistant", "[0]", {}, {}}, start}};
        if (chatBeforeTheLock)
            for (const HistoryChange& change : chat)
                history.write(change);
        // Needed in both rows, even with nothing queued yet: WriteLock can only open a file that
        // exists.
        history.flush();

        WriteLock lock(path());
        QVERIFY(lock.locked());
        if (!chatBeforeTheLock)
            for (const HistoryChange& change : chat)
                history.write(change);
        for (int i = 1; i <= 3; ++i)
            history.write(change::AppendText{"k", 1, QString("[%1]").arg(i), start});
        // This write meets the lock and fails. The flush returns all the same, with the changes
        // still queued.
        history.flush();
        lock.release();
        for (int i = 4; i <= 6; ++i)
            history.write(change::AppendText{"k", 1, QString("[%1]").arg(i), start});
        history.flush();

        const std::optional<StoredChat> stored = HistoryStore(path()).chat("k");
        QVERIFY(stored);
        // Had the failed batch been dropped, the text would read "[0][4][5][6]"; had it gone in
        // after the later one, the numbers would be out of order.
        QCOMPARE(stored->messages.at(1).text, piecesFrom(0, 6));
        QVERIFY(history.keeps("k"));
    }

    // Past its last try the chat is not kept: said once, and nothing more of it is written,
    // so what the file holds of it has no hole. A chat begun later is kept.
    void aFileThatStaysLockedStopsKeepingTheChatAndSaysSoOnce() {
        testsupport::VirtualClock clock;
        testsupport::DiagnosticsCapture diagnostics;
        ChatHistory history(path());
        for (const HistoryChange& change : exchange("k", "Kept in part", "[0]"))
            history.write(change);
        history.flush();
        // Created after the first flush, so that it counts only what happens once the file is
        // locked.
        QSignalSpy kept(&history, &ChatHistory::keptChanged);

        WriteLock lock(path());
        QVERIFY(lock.locked());
        history.write(change::AddMessage{"k", 2, {3, "user", "More", {}, {}}, start});
        history.flush();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Each poll moves the virtual clock on by the last retry delay, so that the tries
                // come due without waiting for them in real time. Between polls QTRY runs the
                // event loop, and the 60 seconds are real time.
                clock.advance(ChatHistory::retryDelays.back());
                return !history.keeps("k");
            }(),
            60000);
        QCOMPARE(kept.count(), 1);
        const QStringList said = diagnostics.lines();
        QCOMPARE(said.size(), 1);
        // Only the start and the end are compared; the reason in the brackets is left open.
        QVERIFY2(said.first().startsWith(
                     QString("The chat history at %1 cannot be written (").arg(path())),
                 qPrintable(said.first()));
        QVERIFY(said.first().endsWith("); the chat is not being kept."));

        lock.release();
        // The file is free again, but this message must still be refused: written at position 3
        // without the lost one at 2, it would leave a hole.
        history.write(change::AddMessage{"k", 3, {4, "assistant", "Later", {}, {}}, start});
        for (const HistoryChange& change : exchange("n", "Begun later", "fine", 1))
            history.write(change);
        clock.advance(60);
        history.flush();
        HistoryStore store(path());
        // Only positions 0 and 1, written before the lock, are there; neither "More" nor "Later"
        // is.
        QCOMPARE(store.chat("k")->messages.size(), 2);
        QCOMPARE(store.chat("n")->messages.at(1).text, "fine");
        QVERIFY(history.keeps("n"));
        QCOMPARE(diagnostics.lines().size(), 1);
    }

    // A window that closes while another holds the file tries again, then says what is lost.
    void closingWhileTheFileIsHeldSaysTheChatIsNotKept() {
        testsupport::VirtualClock clock;
        testsupport::DiagnosticsCapture diagnostics;
        // Held by pointer so that the test can destroy it at a chosen moment, while the lock is
        // still held.
        auto history = std::make_unique<ChatHistory>(path());
        history->flush();
        WriteLock lock(path());
        QVERIFY(lock.locked());
        for (const HistoryChange& change : exchange("k", "Shown as it closed", "answer"))
            history->write(change);
        // The destructor makes the last tries and reports before it returns, so the line can be
        // checked right after it without polling.
        history.reset();
        QCOMPARE(diagnostics.lines().size(), 1);
        QVERIFY2(diagnostics.lines().first().endsWith("); the chat is not being kept."),
                 qPrintable(diagnostics.lines().first()));
    }

    // Streamed pieces wait for the next tick, so that a fast answer is not a transaction per
    // piece; the answer's end goes in at once.
    void streamedPiecesGoInAtTheTick() {
        testsupport::VirtualClock clock;
        ChatHistory history(path());
        history.write(change::NewChat{"k", "Count", start});
        history.write(change::AddMessage{"k", 0, {1, "user", "Count to 99", {}, {}}, start});
        history.write(change::AddMessage{"k", 1, {2, "assistant", {}, {}, {}}, start});
        history.flush();
        // With nothing waiting no tick is scheduled, so the count below starts from zero.
        QCOMPARE(clock.pendingTimers(), 0);
        for (int i = 0; i < 100; ++i)
            history.write(change::AppendText{"k", 1, QString("[%1]").arg(i), start});
        // The first piece starts the timer and the other 99 share it: one tick, and not one for
        // each piece.
        QCOMPARE(clock.pendingTimers(), 1);
        clock.advance(ChatHistory::tickSeconds);
        // Polled, because the write need not be finished when advance() returns. Each poll opens
        // its own store and so sees committed text only.
        QTRY_COMPARE(HistoryStore(path()).chat("k")->messages.at(1).text, piecesFrom(0, 99));

        history.write(change::AppendText{"k", 1, "[end]", start});
        // The clock is not advanced after this, so the text can only arrive because commit() did
        // not wait for a tick.
        history.commit();
        QTRY_VERIFY(HistoryStore(path()).chat("k")->messages.at(1).text.endsWith("[99][end]"));
    }

    // What a tick's transaction adds to the WAL: the piece's text in frames (a header each),
    // and only a few pages beside it, however long the piece.
    void aPieceWritesItsTextAndAFewPagesMore_data() {
        QTest::addColumn<int>("length");
        QTest::newRow("4 KB") << 4'000;
        QTest::newRow("10 KB, a fast answer's tick") << 10'000;
        QTest::newRow("40 KB") << 40'000;
    }
    void aPieceWritesItsTextAndAFewPagesMore() {
        QFETCH(int, length);
        HistoryStore store(path());
        // Puts the chat in first, so that the cost of creating it falls before the measurement.
        QCOMPARE(store.apply(exchange("k", "Count", "Counting")), HistoryStore::Outcome::Written);
        const auto walSize = [this] { return QFileInfo(path() + "-wal").size(); };
        const qint64 before = walSize();
        QCOMPARE(
            store.apply({change::AppendText{"k", 1, QString(length, QLatin1Char('x')), start}}),
            HistoryStore::Outcome::Written);
        const qint64 written = walSize() - before;
        // The WAL grew by the commit, rather than starting over after a checkpoint.
        QVERIFY(written >= length);
        // The text itself, 3 percent for the frames, and 5,000 bytes for other pages: 9,120 for a
        // piece of 4,000, and 46,200 for one of 40,000. Rewriting the whole answer or many pages
        // at each tick would go over this.
        const qint64 bound = length + length * 3 / 100 + 5'000;
        QVERIFY2(written <= bound,
                 qPrintable(QString("%1 bytes written for %2 of text, more than %3")
                                .arg(written)
                                .arg(length)
                                .arg(bound)));
    }

    // A file written before answers grew by parts opens, reads as it was, and grows.
    void aFileOfTheEarlierFormatOpensAndGrows() {
        // The file is made by hand here, so the folder the store would create has to be made too.
        QVERIFY(QDir().mkpath(QFileInfo(path()).absolutePath()));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
        // In this format the whole text of a message sits in the one text column of its row, with
        // nowhere else for later parts.
        const char* earlier = R"(
PRAGMA auto_vacuum = INCREMENTAL;
PRAGMA journal_mode = WAL;
CREATE TABLE chats(key TEXT PRIMARY KEY, chat_id INTEGER, title TEXT NOT NULL,
    updated INTEGER NOT NULL, bytes INTEGER NOT NULL DEFAULT 0);
CREATE INDEX chats_by_time ON chats(updated DESC);
CREATE TABLE messages(chat TEXT NOT NULL REFERENCES chats(key) ON DELETE CASCADE,
    position INTEGER NOT NULL, number INTEGER NOT NULL, writer TEXT NOT NULL, text TEXT NOT NULL,
    image_data TEXT, type TEXT, PRIMARY KEY(chat, position)) WITHOUT ROWID;
INSERT INTO chats VALUES ('old', 900, 'From before', 1764770520000, 20);
INSERT INTO messages VALUES ('old', 0, 1, 'user', 'Hello', NULL, 'text');
INSERT INTO messages VALUES ('old', 1, 2, 'assistant', 'Hello to you', NULL, 'text');
)";
        QCOMPARE(sqlite3_exec(db, earlier, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        HistoryStore store(path());
        QCOMPARE(keysOf(store.chats()), QStringList({"old"}));
        QCOMPARE(store.chat("old")->messages.at(1).text, "Hello to you");
        QCOMPARE(store.apply({change::AppendText{"old", 1, ", again", start}}),
                 HistoryStore::Outcome::Written);
        // The appended part has to be joined to text that was stored the old way.
        QCOMPARE(store.chat("old")->messages.at(1).text, "Hello to you, again");
        QCOMPARE(store.apply({change::ReplaceText{"old", 1, "Hi"}}),
                 HistoryStore::Outcome::Written);
        // Replacing must drop both the old text and the part appended to it; otherwise this would
        // read "Hi, again".
        QCOMPARE(store.chat("old")->messages.at(1).text, "Hi");
    }

    void aKillWhileAnAnswerStreamsLeavesTheFileWhole() {
        QProcess child;
        // The child's errors show up in the test's own output, while its standard output stays
        // readable here for the announcement.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {streamArgument, path()});
        QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(child.readLine().trimmed(), "streaming");
        // Let a good many pieces go in, whatever the machine's speed.
        const auto streamedSoFar = [this] {
            // Opens a store of its own at every poll, reading while the child writes, and counts 0
            // as long as the chat is not found.
            const std::optional<StoredChat> chat = HistoryStore(path()).chat("streaming");
            return chat ? chat->messages.at(1).text.size() : 0;
        };
        QVERIFY(QTest::qWaitFor([&] { return streamedSoFar() > 20'000; }, 30000));
        ::kill(pid_t(child.processId()), SIGKILL);
        // The child has to be gone before the file is opened, so that no writer is left and the
        // store meets it as the kill left it.
        QVERIFY(child.waitForFinished(10000));

        HistoryStore store(path());
        QVERIFY(store.isOpen());
        QCOMPARE(keysOf(store.chats()), QStringList({"streaming", "whole"}));
        QCOMPARE(store.chat("whole")->messages.at(1).text, "All of it.");
        // Every piece that is there is whole, and they are in order from the first.
        const QString streamed = store.chat("streaming")->messages.at(1).text;
        QVERIFY(streamed.size() > 20'000);
        // "<0><1><2>" splits into "<0", "<1" and "<2", and the empty part after the last '>' is
        // skipped. A lost piece would put a wrong number at its index.
        QStringList pieces = streamed.split('>', Qt::SkipEmptyParts);
        for (int i = 0; i < pieces.size(); ++i)
            QCOMPARE(pieces.at(i), QString("<%1").arg(i));
        // The split hides whether the last piece was closed, so a cut at the very end is looked
        // for here.
        QVERIFY(streamed.endsWith('>'));
    }
};

int main(int argc, char** argv) {
    // Created ahead of the choice below, because the streaming child needs it to process events.
    QCoreApplication app(argc, argv);
    // Handled before QTest::qExec(), which would reject these arguments as unknown options.
    // Anything else on the command line goes on to Qt Test, such as the name of a single test.
    if (argc == 3 && qstrcmp(argv[1], writeArgument) == 0)
        return writeHistory(QFile::decodeName(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], streamArgument) == 0)
        return streamIntoHistory(QFile::decodeName(argv[2]));
    TestHistoryStore test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_historystore.moc"
