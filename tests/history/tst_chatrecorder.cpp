// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
#include "KeyringSession.h"
#include "ScriptedHttpServer.h"
#include "SessionRig.h"
#include "account/AuthToken.h"
#include "history/ChatHistory.h"
#include "history/ChatRecorder.h"
#include "history/HistoryStore.h"
#include "history/RestoredChat.h"
#include "platform/Diagnostics.h"
#include "platform/Endpoints.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

#include <sqlite3.h>

using namespace history;
using testsupport::eventStream;
using testsupport::SessionRig;

namespace {

// Selects the child role of this same executable: the kill test passes it followed by the
// history's path, and main looks for it before any test runs.
const char streamArgument[] = "--stream-a-session-into-history";

// The recorder's clock stands still at this moment, so tests that expect the newer chat first
// cannot count on time passing between two exchanges.
const QDateTime now = QDateTime(QDate(2026, 12, 3), QTime(14, 2), Qt::UTC);

// Builds one complete answer as an event stream: the chat id, a title, one content event for each
// piece, then the message id. With the pieces "6 * 7 " and "is ", that is five events. Pieces go
// into the JSON unescaped, so a quote, backslash or line break in one would spoil its event. The
// title is "Sums" whatever the prompt, which lets tests see that a kept chat is named after its
// prompt instead.
QByteArray answer(qint64 chatId, const QStringList& pieces, qint64 messageId) {
    QStringList events{QString(R"({"chat_id": %1})").arg(chatId), R"({"title": "Sums"})"};
    for (const QString& piece : pieces)
        events << QString(R"({"content": "%1"})").arg(piece);
    events << QString(R"({"message_id": %1})").arg(messageId);
    return eventStream(events);
}

// Turns each message into one line, such as "10 assistant: one", so a whole chat compares in a
// single check and a failed comparison can be read. A message without text still leaves the colon
// and a space, as in "1 failure: ".
QStringList describe(const QList<StoredMessage>& messages) {
    QStringList lines;
    for (const StoredMessage& m : messages)
        lines << QString("%1 %2: %3").arg(m.number).arg(m.writer, m.text);
    return lines;
}

// The child that a test kills: a real session against a loopback server, kept by the
// recorder. One whole exchange, then a long answer in small pieces; says "streaming" once the
// second answer shows, and goes on until it is killed.
int streamSessionIntoHistory(const QString& path) {
    // The requests' log lines would go where the parent reads.
    platform::setDiagnosticSink([](const QString&) {});
    testsupport::ScriptedHttpServer server;
    if (!server.listen())
        return 1;
    // In place before the session exists and, by its declaration order, outliving it, so that the
    // session's requests go to the loopback server throughout.
    const platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
    testsupport::ScriptedReply whole;
    whole.headers = {{"Content-Type", "text/event-stream"}};
    whole.body = answer(900, {"The whole ", "first answer."}, 10);
    server.enqueue(whole);
    testsupport::ScriptedReply endless = whole;
    QStringList pieces;
    // Numbered pieces let the parent find a gap, a repeat or a wrong order. Together they hold
    // 1,488,890 characters, while the parent kills the child soon after 20,000, around piece
    // <3518>, so the answer is far from done by then.
    for (int i = 0; i < 200'000; ++i)
        pieces << QString("<%1>").arg(i);
    endless.body = answer(901, pieces, 20);
    endless.pieceSize = 256;
    endless.pieceDelayMs = 1;
    server.enqueue(endless);

    chat::ChatViewModel session;
    ChatHistory history(path);
    ChatRecorder recorder(session, history);
    // Puts a prompt through the session in the steps an exchange needs: the message is added
    // first, the current message id is refreshed after it, and the request starts last, once the
    // session awaits a response.
    const auto send = [&session](const QString& prompt) {
        session.setFirstMessage(false);
        session.addUserMessage(prompt);
        session.refreshCurrentMessageId();
        session.beginAwaitingResponse(0, true);
        session.requestAnswer(prompt);
    };
    // Runs when the first answer has ended. Flushing before the reset gets that exchange into the
    // file before the long one begins, since the parent expects to find it whole after the kill.
    QObject::connect(&session, &chat::ChatViewModel::requestEnded, &session, [&] {
        history.flush();
        session.reset();
        send("Count for ever");
    });
    // Two messages in chat 901 mean that the prompt and the start of its answer are there. The
    // signal comes again as the chat changes, hence the flag. The explicit flush matters because
    // stdout is a pipe here and buffered: without it the line could stay in the child while the
    // parent waits.
    QObject::connect(&session, &chat::ChatViewModel::chatChanged, &session, [&] {
        static bool told = false;
        const auto& chat = session.chat();
        if (!told && chat && chat->id == 901 && chat->messages.size() == 2) {
            told = true;
            std::puts("streaming");
            std::fflush(stdout);
        }
    });
    // Sent from the event loop, after both handlers above are connected.
    QTimer::singleShot(0, &session, [&] { send("Answer in full"); });
    return QCoreApplication::exec();
}

// Another connection breaks the file's schema, as a damaged page would, under the history's
// open connection: its next write finds the file damaged.
bool damageTheSchema(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return false;
    // The callback receives this variable's address through its first argument. Returning 0 tells
    // SQLite to carry on; any other value would abort the statement.
    int version = 0;
    sqlite3_exec(
        db, "PRAGMA schema_version",
        [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = std::atoi(values[0]);
            return 0;
        },
        &version, nullptr);
    // Writing to sqlite_master needs writable_schema. The table's definition becomes a statement
    // that cannot be parsed, and the raised schema version, say from 4 to 5, tells other
    // connections that the schema they hold in memory is stale. Without that step the history's
    // connection could go on using its old copy and never meet the damage.
    const QByteArray damage = "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = "
                              "'CREATE TABLE messages(' WHERE name = 'messages'; "
                              "PRAGMA schema_version = " +
                              QByteArray::number(version + 1) + ";";
    const bool done = sqlite3_exec(db, damage.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

} // namespace

// The recorder keeps what the session shows, and the session publishes the history's list.
class TestChatRecorder : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    QString path_;
    // The recorder is given the session and the history by reference, so it is declared last and
    // destroyed first.
    std::unique_ptr<SessionRig> rig_;
    std::unique_ptr<ChatHistory> history_;
    std::unique_ptr<ChatRecorder> recorder_;

    chat::ChatViewModel& session() { return *rig_->session; }

    // Waits until the stored list has been loaded, so a test begins from a settled history. A test
    // that has to see the state before loading builds the three objects itself. A failed check
    // here leaves this helper alone, not the calling test.
    void start() {
        rig_ = std::make_unique<SessionRig>();
        history_ = std::make_unique<ChatHistory>(path_);
        recorder_ = std::make_unique<ChatRecorder>(session(), *history_, [] { return now; });
        QVERIFY(QTest::qWaitFor([this] { return session().historyLoaded(); }, 10000));
    }

    // The stored chats as the file holds them now, newest first.
    QList<StoredChat> stored() {
        // The store opened next is a second reader of the same file, so what the history still has
        // waiting must be written first.
        history_->flush();
        HistoryStore store(path_);
        QList<StoredChat> chats;
        for (const ChatSummary& summary : store.chats())
            chats << *store.chat(summary.key);
        return chats;
    }

    // Plays one whole exchange without a server: the rig sends the prompt and then hands the
    // session the finished answer. On return the session shows both messages; stored() does the
    // flushing when a test wants to see them in the file.
    void exchange(const QString& prompt, const QStringList& pieces, qint64 chatId,
                  qint64 messageId) {
        rig_->send(prompt);
        session().requestAnswer(prompt); // the request's state; its bytes come from the test
        rig_->deliver(answer(chatId, pieces, messageId));
    }

private slots:
    void init() {
        // A file for each test function and data row, so no test finds another's chats in the
        // shared folder. The function name comes after the extension, as in
        // "history-.sqlite3nothingIsKeptBeforeTheFirstPrompt"; the data tag is empty for tests
        // without rows.
        path_ = folder_.filePath(QString("history-%1.sqlite3").arg(QTest::currentDataTag()) +
                                 QTest::currentTestFunction());
    }
    void cleanup() {
        recorder_.reset();
        history_.reset();
        rig_.reset();
    }

    void keepsAStreamedExchangeAsItWasShown() {
        start();
        exchange("What is 6 * 7?\nShow the steps.", {"6 * 7 ", "is ", "**42**"}, 900, 5001);
        const QList<StoredChat> chats = stored();
        QCOMPARE(chats.size(), 1);
        QCOMPARE(chats.first().summary.title, "What is 6 * 7?");
        QCOMPARE(chats.first().summary.chatId, 900);
        // The prompt has number 1, the answer takes the message_id the stream ended with, and the
        // three pieces are kept as one text.
        QCOMPARE(describe(chats.first().messages),
                 QStringList({"1 user: What is 6 * 7?\nShow the steps.",
                              "5001 assistant: 6 * 7 is **42**"}));
    }

    void aFailedRequestIsKeptAsANotice() {
        start();
        rig_->send("Hello");
        session().requestAnswer("Hello");
        rig_->deliver(eventStream({R"({"chat_id": 7})", R"({"error": "upstream"})"}));
        session().stream().completeRequest(std::nullopt);
        rig_->clock.drain();
        // No message_id arrived, so the notice shares number 1 with its prompt: a number alone
        // does not identify a message. The error's own text, "upstream", is not kept.
        QCOMPARE(describe(stored().first().messages),
                 QStringList({"1 user: Hello", "1 failure: "}));
    }

    void nothingIsKeptBeforeTheFirstPrompt() {
        start();
        rig_->deliver(eventStream({R"({"content": "stray"})"}));
        QVERIFY(stored().isEmpty());
        QVERIFY(session().history().isEmpty());
    }

    void clearStartsANewChatAndKeepsTheOld() {
        start();
        exchange("First", {"one"}, 900, 10);
        session().reset();
        exchange("Second", {"two"}, 901, 20);
        const QList<StoredChat> chats = stored();
        QCOMPARE(chats.size(), 2);
        QCOMPARE(chats.at(0).summary.title, "Second");
        QCOMPARE(chats.at(1).summary.title, "First");
        QCOMPARE(describe(chats.at(1).messages),
                 QStringList({"1 user: First", "10 assistant: one"}));
    }

    // An opened chat goes on where it ended: the next prompt is numbered after its last
    // message, continues its chat id, and is kept in the same chat.
    void anOpenedChatGoesOnInTheSameRecord() {
        start();
        exchange("First", {"one"}, 900, 10);
        session().reset();
        QCOMPARE(session().chat()->messages.size(), 0);
        const StoredChat kept = stored().first();

        session().open(restoredChat(kept, std::nullopt, 250));
        // Tells the recorder which record the opened chat belongs to. It has to come before the
        // next prompt, which is to be added to that record and not to a new one.
        recorder_->continueIn(kept);
        QCOMPARE(session().chatTitle(), "First");
        QVERIFY(session().chatInitialized());
        QVERIFY(!session().firstMessage());
        QCOMPARE(session().chat()->id, 900);
        // The last kept message has number 10, so the next is 11.
        QCOMPARE(session().currentMessageId(), 11);

        rig_->send("Again");
        QCOMPARE(session().chat()->messages.last()->id(), 11);
        session().requestAnswer("Again");
        rig_->deliver(answer(900, {"two"}, 12));
        const QList<StoredChat> chats = stored();
        QCOMPARE(chats.size(), 1);
        QCOMPARE(describe(chats.first().messages),
                 QStringList({"1 user: First", "10 assistant: one", "11 user: Again",
                              "12 assistant: two"}));
    }

    void historyPropertiesFollowTheStore() {
        rig_ = std::make_unique<SessionRig>();
        QVERIFY(session().loadingHistory());
        QVERIFY(!session().historyLoaded());
        {
            ChatHistory earlier(path_);
            earlier.write(change::NewChat{"k", "Kept from before", now});
        }
        history_ = std::make_unique<ChatHistory>(path_);
        recorder_ = std::make_unique<ChatRecorder>(session(), *history_, [] { return now; });
        // Both spies are set before the event loop runs again, so the load, which is announced
        // from there, is not missed.
        QSignalSpy loaded(&session(), &chat::ChatViewModel::historyLoadedChanged);
        QSignalSpy list(&session(), &chat::ChatViewModel::historyChanged);
        QVERIFY(loaded.wait(10000));
        QVERIFY(!session().loadingHistory());
        QCOMPARE(session().history().size(), 1);
        QCOMPARE(session().history().first().name, "Kept from before");

        exchange("New one", {"fine"}, 901, 3);
        QCOMPARE(session().history().size(), 2);
        QCOMPARE(session().history().first().name, "New one");
        QCOMPARE(session().history().first().id, 901);
        // Loading is announced once; later changes of the list do not repeat it.
        QCOMPARE(loaded.count(), 1);

        // Deleting the open chat closes it: the session starts over and what is said next is
        // kept as a chat of its own.
        history_->remove(recorder_->key().value());
        QCOMPARE(session().history().size(), 1);
        QVERIFY(session().chat()->messages.isEmpty());
        exchange("Said afterwards", {"kept"}, 902, 2);
        QCOMPARE(session().history().size(), 2);
        QCOMPARE(session().history().first().name, "Said afterwards");
        QCOMPARE(describe(stored().first().messages),
                 QStringList({"1 user: Said afterwards", "2 assistant: kept"}));

        history_->removeAll();
        QVERIFY(session().history().isEmpty());
        QVERIFY(session().chat()->messages.isEmpty());
        exchange("After all were deleted", {"kept too"}, 903, 2);
        QCOMPARE(session().history().size(), 1);
        const QList<StoredChat> left = stored();
        QCOMPARE(left.size(), 1);
        QCOMPARE(describe(left.first().messages),
                 QStringList({"1 user: After all were deleted", "2 assistant: kept too"}));
        QVERIFY(session().historyLoaded());
    }

    // A file found damaged while the window runs is set aside: the list shows what the new
    // file holds, and the open chat goes on in it, whole.
    void afterDamageTheListAndTheOpenChatFollowTheNewFile() {
        start();
        exchange("Gone with the old file", {"old"}, 900, 10);
        session().reset();
        exchange("Open", {"one"}, 901, 20);
        QCOMPARE(session().history().size(), 2);
        // Both chats must be in the old file before it is damaged, and with nothing left waiting,
        // the next prompt is what meets the damage.
        history_->flush();
        QVERIFY(damageTheSchema(path_));

        testsupport::DiagnosticsCapture diagnostics;
        rig_->send("Still kept?");
        session().requestAnswer("Still kept?");
        rig_->deliver(answer(901, {"yes, ", "in the new file"}, 22));
        QTRY_COMPARE(session().history().size(), 1);
        QCOMPARE(session().history().first().name, "Open");
        QVERIFY(QFile::exists(path_ + ".damaged"));
        QVERIFY(diagnostics.contains("was damaged; it was moved to"));
        const QList<StoredChat> chats = stored();
        QCOMPARE(chats.size(), 1);
        QCOMPARE(chats.first().summary.chatId, 901);
        // Messages 1 and 20 were written to the old file, so the open chat was written again from
        // its start, not just from the prompt that met the damage.
        QCOMPARE(describe(chats.first().messages),
                 QStringList({"1 user: Open", "20 assistant: one", "21 user: Still kept?",
                              "22 assistant: yes, in the new file"}));
        QVERIFY(recorder_->kept());
    }

    // Killed while an answer streams in, the file opens, the earlier chat is whole and the
    // streamed answer is there up to a piece that arrived.
    void aKillWhileAnAnswerStreamsLeavesTheHistoryWhole() {
        QProcess child;
        // The child's errors go to the test's own output, which leaves its standard output to the
        // one line read below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {streamArgument, path_});
        QVERIFY(child.waitForReadyRead(20000));
        QCOMPARE(child.readLine().trimmed(), "streaming");
        // Reads the file through fresh stores while the child is writing to it. It gives 0 until
        // the newest chat is 901 and holds both prompt and answer, so the wait below simply tries
        // again.
        const auto streamedSoFar = [this] {
            const QList<ChatSummary> chats = HistoryStore(path_).chats();
            if (chats.isEmpty() || chats.first().chatId != 901)
                return qsizetype(0);
            const std::optional<StoredChat> chat = HistoryStore(path_).chat(chats.first().key);
            return chat && chat->messages.size() == 2 ? chat->messages.at(1).text.size() : 0;
        };
        QVERIFY(QTest::qWaitFor([&] { return streamedSoFar() > 20'000; }, 60000));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));

        HistoryStore store(path_);
        QVERIFY(store.isOpen());
        const QList<ChatSummary> chats = store.chats();
        QCOMPARE(chats.size(), 2);
        QCOMPARE(describe(store.chat(chats.at(1).key)->messages),
                 QStringList({"1 user: Answer in full", "10 assistant: The whole first answer."}));
        const StoredChat streaming = *store.chat(chats.at(0).key);
        QCOMPARE(streaming.messages.at(0).text, "Count for ever");
        const QString streamed = streaming.messages.at(1).text;
        // The parent had already read this much from the file before the kill, so none of it may
        // be lost.
        QVERIFY(streamed.size() > 20'000);
        const QStringList got = streamed.split('>', Qt::SkipEmptyParts);
        // Splitting at the closing bracket gives "<0", "<1" and so on, so a missing, repeated or
        // torn piece puts the text out of step with its index.
        for (int i = 0; i < got.size(); ++i)
            QCOMPARE(got.at(i), QString("<%1").arg(i));
        // The loop alone would accept a last piece that lost just its closing bracket, because the
        // split removes brackets anyway.
        QVERIFY(streamed.endsWith('>'));
    }

    void titleIsTheFirstLineOfThePrompt_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("title");
        QTest::newRow("one line") << "What is 6 * 7?"
                                  << "What is 6 * 7?";
        QTest::newRow("blanks around") << "  Hello \n"
                                       << "Hello";
        QTest::newRow("several lines") << "Plan a trip\nto Rome\nin May"
                                       << "Plan a trip";
        // Titles end at 120 UTF-16 units.
        QTest::newRow("long") << QString(200, 'a') << QString(120, 'a');
        // The emoji takes two units, 120 and 121. Cutting at 120 would leave half of a surrogate
        // pair, so the title stops at 119.
        QTest::newRow("not splitting a pair")
            << QString(119, 'a') + QString::fromUcs4(U"\U0001F600") << QString(119, 'a');
    }
    void titleIsTheFirstLineOfThePrompt() {
        QFETCH(QString, prompt);
        QFETCH(QString, title);
        QCOMPARE(ChatRecorder::titleOf(prompt), title);
    }
};

int main(int argc, char** argv) {
    testsupport::useNoSecretService();
    QCoreApplication app(argc, argv);
    // Decided before QTest sees the arguments, as it would reject this one as unknown. The child
    // still needs the application object above for its event loop.
    if (argc == 3 && qstrcmp(argv[1], streamArgument) == 0)
        return streamSessionIntoHistory(QFile::decodeName(argv[2]));
    TestChatRecorder test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_chatrecorder.moc"
