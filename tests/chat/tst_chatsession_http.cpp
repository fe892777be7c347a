// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
#include "KeyringSession.h"
#include "ScriptedHttpServer.h"
#include "SessionRig.h"
#include "account/AuthToken.h"
#include "platform/Endpoints.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using chat::ChatViewModel;
using testsupport::eventStream;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedReply;
using testsupport::SessionRig;

namespace {

// Gives the body the event-stream content type and the given piece size. All other fields keep
// ScriptedReply's defaults, so a caller that needs a delay, a drop or another status sets it on
// the returned value before enqueuing it.
ScriptedReply streamedReply(const QByteArray& body, int pieceSize) {
    ScriptedReply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    reply.body = body;
    reply.pieceSize = pieceSize;
    return reply;
}

// What the chat screen does when it sends: the queued steps, then the request at once.
// `retryMessage` is raised first so that its clearing shows when the request has ended.
void sendPrompt(SessionRig& rig, const QString& prompt) {
    // The posted steps wait until the test drives the clock, while requestAnswer runs inside this
    // call. On return the request has therefore started, but the user message need not be in the
    // chat yet; tests that look at the messages drive the clock first.
    ChatViewModel& s = *rig.session;
    rig.clock.post(&s, [&s, prompt] { s.addUserMessage(prompt); });
    s.setRetryMessage(true);
    rig.clock.post(&s, [&s] { s.refreshCurrentMessageId(); });
    rig.clock.post(&s, [&s] { s.beginAwaitingResponse(0, true); });
    s.requestAnswer(prompt);
}

// Relies on sendPrompt having raised the retry flag; with the flag down it would be satisfied at
// once. It can't tell which request ended, nor how: a cancelled request clears the same flag.
// Tests that replace a request or check its outcome wait for messages or count requestEnded
// instead.
bool waitForEnd(SessionRig& rig) {
    return rig.clock.runUntil([&] { return !rig.session->retryMessage(); });
}

// The ways a chat request can end, as the scripted server plays them.
ScriptedReply endingReply(const QString& kind) {
    // The complete answer: a chat id, one piece of text and the closing message id. A kind that
    // matches no branch below, "answered" among them, gets exactly this, so a new kind needs its
    // own branch or it will play a full answer.
    const QByteArray answer =
        eventStream({R"({"chat_id": 8})", R"({"content": "Fine"})", R"({"message_id": 9})"});
    // The drop inside a line is placed with indexOf("Fine"), so the connection goes after the
    // opening quote of the text and before its first letter: the line has begun but can't be
    // parsed.
    ScriptedReply reply = streamedReply(answer, 0);
    if (kind == "ended before its last event")
        reply.body = eventStream({R"({"chat_id": 8})", R"({"content": "Fi"})"});
    else if (kind == "chunked clean end before its last event") {
        // The chunk framing is written by hand: the size in hexadecimal, the data, then a chunk of
        // size 0 that ends the body. A 25-byte stream would be announced as 19. HTTP thus sees a
        // complete response although the message id event is missing.
        reply.headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
        const QByteArray events = eventStream({R"({"content": "Fi"})"});
        reply.body = QByteArray::number(events.size(), 16) + "\r\n" + events + "\r\n0\r\n\r\n";
    } else if (kind == "closed before the head")
        reply.closeUnanswered = true;
    else if (kind == "dropped after the head")
        reply.dropAfterBytes = 0;
    else if (kind == "dropped inside a line")
        reply.dropAfterBytes = int(answer.indexOf("Fine"));
    else if (kind == "empty 200")
        reply.body.clear();
    else if (kind == "empty chunked 200") {
        // A lone zero-size chunk is a valid, complete chunked body without content, so this case
        // tests an empty answer and not a broken transfer.
        reply.headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
        reply.body = "0\r\n\r\n";
    } else if (kind == "only [DONE]")
        reply.body = "data: [DONE]\n\n";
    else if (kind == "only a chat id")
        reply.body = eventStream({R"({"chat_id": 8})"});
    return reply;
}

// Builds one form-data part without its boundary, so a test can look for it in a recorded body
// whatever boundary the client chose. The match is exact: a part that carried a further header
// between the name and the value would not be found.
QByteArray partNamed(const QByteArray& name, const QByteArray& value) {
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

} // namespace

// Runs a real ChatViewModel against scripted servers on loopback. A test queues the replies,
// points the service addresses at the server, builds a SessionRig, sends prompts through
// sendPrompt and then drives the rig's clock until the request reaches the state it wants. It
// compares the messages, flags, endings, log lines and recorded requests with what the script
// should lead to. Server and address override are declared before the rig, so they outlive the
// session that uses them. The auth token store is shared by the tests, so a test that stores a
// token also clears it.
class TestChatSessionHttp : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the other tests and skips them if it fails. Waiting for the token
    // load here keeps a load still in progress from overlapping a test that stores a token of its
    // own.
    void initTestCase() {
        bool loaded = false;
        account::whenAuthTokenLoaded(this, [&](const auto&) { loaded = true; });
        QTRY_VERIFY(loaded);
    }

    // A new chat and its continuation, each answer arriving in small pieces.
    void wholeExchange() {
        testsupport::DiagnosticsCapture quiet;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(
            streamedReply(eventStream({R"({"chat_id": 900})", R"({"title": "Hello"})",
                                       R"({"content": "Hi th"})", R"({"content": "ere \u00e9"})",
                                       R"({"finish_reason": "stop"})", R"({"message_id": 5001})"}),
                          5),
            "/api/chats");
        server.enqueue(
            streamedReply(eventStream({R"({"content": "Again"})", R"({"message_id": 5003})"}), 3),
            "/api/message");
        // The override is a local object and is destroyed after the rig, since locals go in
        // reverse order. Moving it below the rig would end it while the session still exists.
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        SessionRig rig;
        ChatViewModel& s = *rig.session;

        sendPrompt(rig, "Hi");
        QVERIFY(waitForEnd(rig));
        // The user message has the local number 1 and no chat yet, shown as "-". The answer takes
        // 5001 from its message_id event and 900 from chat_id, and its two content pieces are
        // joined without a separator.
        QCOMPARE(testsupport::describeMessages(s),
                 (QStringList{"1 - user text 0 undated: Hi",
                              QString::fromUtf8("5001 900 assistant text 0 dated: Hi there é")}));
        QCOMPARE(s.chatTitle(), "Hello");
        QCOMPARE(testsupport::describeChat(s.chat()), "id=900 name=Hello");
        // The server's id becomes the current one, which is why the next user message below is
        // numbered 5001 + 1 = 5002.
        QCOMPARE(s.currentMessageId(), qint64(5001));
        QVERIFY(!s.messageWaiting() && !s.responseWaiting() && !s.error() && !s.isFetching());

        sendPrompt(rig, "More");
        QVERIFY(waitForEnd(rig));
        // Skips the two messages of the first exchange, already compared above.
        QCOMPARE(testsupport::describeMessages(s).mid(2),
                 (QStringList{"5002 900 user text 0 undated: More",
                              "5003 900 assistant text 0 dated: Again"}));

        // The first prompt has no chat and goes to /api/chats. The second goes to /api/message and
        // carries 900, an id the session can only have learned from the first answer.
        const QList<testsupport::RecordedRequest> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].path, QByteArray("/api/chats"));
        QVERIFY(requests[0].body.contains(partNamed("message", "Hi")));
        QCOMPARE(requests[1].path, QByteArray("/api/message"));
        QVERIFY(requests[1].body.contains(partNamed("chat", "900")));
    }

    // The still-fetching check 1.0 s after the start and the reset while the request runs;
    // then a request that stalls inside a line, replaced by one that must not read that line.
    void fetchingResetAndTheNextRequest() {
        testsupport::DiagnosticsCapture quiet;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // The first 24 bytes end inside the line; the rest would come ten minutes later.
        ScriptedReply stalled = streamedReply("data: {\"content\": \"stale words\"}\n\n", 24);
        // The 24 bytes are 6 for "data: ", 13 for the JSON up to the opening quote of the text,
        // and 5 for "stale". The delay is far beyond the test's length, so the rest of the line
        // can't arrive during it.
        stalled.pieceDelayMs = 600000;
        server.enqueue(stalled, "/api/chats");
        server.enqueue(stalled, "/api/chats");
        // All three replies are queued for the new-chat path: the stalled ones bring no chat id,
        // so the session still has no chat to continue when the third prompt is sent.
        server.enqueue(
            streamedReply(eventStream({R"({"chat_id": 4})", R"({"content": "fresh"})"}), 0),
            "/api/chats");
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        SessionRig rig;
        ChatViewModel& s = *rig.session;
        // Comparing the decoder's unfinished line shows that the session itself has read the
        // piece, which is more than knowing that the server sent it.
        const auto stalledInsideALine = [&] {
            return s.stream().buffered() == "data: {\"content\": \"stale";
        };

        sendPrompt(rig, "First");
        QVERIFY(rig.clock.runUntil(stalledInsideALine));
        // Runs the steps sendPrompt posted, so that the waiting flag is judged after
        // beginAwaitingResponse and not before it.
        rig.clock.drain();
        QVERIFY(!s.messageWaiting());
        // Checks both sides of the limit: down at 0.999 s, up at 1.000 s. This depends on runUntil
        // and drain above not moving the clock; time added there would raise the flag too early.
        rig.clock.advance(0.999);
        QVERIFY(!s.isFetching());
        rig.clock.advance(0.001);
        QVERIFY(s.isFetching());
        // The request is still stalled here, so it is the reset that lowers the flag and not an
        // ending sent by the server.
        s.reset();
        QVERIFY(!s.isFetching());

        sendPrompt(rig, "Second");
        QVERIFY(rig.clock.runUntil(stalledInsideALine));
        // Starting it cancels the stalled request, whose end clears the retry flag at once.
        sendPrompt(rig, "Third");
        // Waits for the third message because waitForEnd would return on the end of the cancelled
        // second request.
        QVERIFY(rig.clock.runUntil([&] { return testsupport::describeMessages(s).size() == 3; }));
        // "First" is gone with the reset and numbering began again at 1. The answer has no
        // message_id event, so it keeps the local number 3, and its text holds nothing of the
        // half-read "stale" line.
        QCOMPARE(testsupport::describeMessages(s),
                 (QStringList{"1 - user text 0 undated: Second", "2 - user text 0 undated: Third",
                              "3 4 assistant text 0 dated: fresh"}));
        QVERIFY(!s.error());
    }

    void refusedConnection() {
        // Listening first and then closing yields a port number that was free a moment ago and has
        // no listener now. The address is built before close() because serverPort() returns 0 once
        // the server has stopped listening.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        platform::ServiceAddressOverride addresses(address + "/api", address);
        testsupport::DiagnosticsCapture quiet;
        SessionRig rig;

        sendPrompt(rig, "Hi");
        // A refused connection also has to clear the retry flag; if it didn't, this wait would be
        // what fails.
        QVERIFY(waitForEnd(rig));
        QVERIFY(rig.session->error());
        QVERIFY(!rig.session->messageWaiting());
        QVERIFY(!rig.session->isFetching());
    }

    // A 307 or 302 answer to the chat request that points at another origin is not
    // followed: the request fails, and the token and prompt never reach the other server.
    void redirectElsewhereFailsWithoutTheToken_data() {
        // The two statuses differ for a client that follows them: 307 keeps the method and body,
        // while 302 is commonly turned into a GET. Neither may lead to a second request here.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sameHostOtherPort");
        QTest::newRow("307 to another port") << 307 << true;
        QTest::newRow("302 to another port") << 302 << true;
        QTest::newRow("307 to 127.0.0.2") << 307 << false;
        QTest::newRow("302 to 127.0.0.2") << 302 << false;
    }
    void redirectElsewhereFailsWithoutTheToken() {
        QFETCH(int, status);
        QFETCH(bool, sameHostOtherPort);
        testsupport::DiagnosticsCapture diagnostics;
        ScriptedHttpServer origin;
        QVERIFY(origin.listen());
        ScriptedHttpServer elsewhere;
        // One case changes only the port, the other only the host, by reusing the origin's port on
        // 127.0.0.2. The second needs a system on which that address is loopback too, as on Linux.
        QVERIFY(sameHostOtherPort ? elsewhere.listen()
                                  : elsewhere.listen(QHostAddress("127.0.0.2"), origin.port()));
        ScriptedReply redirect;
        redirect.status = status;
        redirect.headers = {{"Location", (elsewhere.baseUrl() + "/api/chats").toUtf8()}};
        origin.enqueue(redirect, "/api/chats");
        // The other server is ready with a complete answer, so a redirect that was followed would
        // show as an Answered ending and a recorded request instead of hiding behind a second
        // failure.
        elsewhere.enqueue(endingReply("answered"));
        platform::ServiceAddressOverride addresses(origin.baseUrl() + "/api", origin.baseUrl());
        account::storeAuthToken(QStringLiteral("tok-must-stay-home"));
        // A failed QVERIFY or QCOMPARE returns from the function at once. The guard clears the
        // stored token on that path too, so later tests don't send it.
        const auto forget = qScopeGuard([] { account::storeAuthToken(std::nullopt); });
        SessionRig rig;
        QSignalSpy ended(rig.session.get(), &ChatViewModel::requestEnded);

        sendPrompt(rig, "Private prompt");
        // Counts the signal rather than using waitForEnd because the ending it carries is checked
        // next.
        QVERIFY(rig.clock.runUntil([&] { return ended.size() == 1; }));
        QCOMPARE(ended.last().at(0).value<ChatViewModel::Ending>(), ChatViewModel::Ending::Failed);
        QVERIFY(rig.session->error());
        // Gives a wrongly followed request time to arrive while events are still handled. Without
        // the wait, the count of 0 for the other server could simply have been read too early.
        QTest::qWait(100);
        QCOMPARE(origin.requests().size(), 1);
        // The token does go to the origin, as the bare header value with no scheme before it. This
        // shows that its absence elsewhere isn't due to no token being stored.
        QCOMPARE(origin.requests().at(0).header("Authorization"), QByteArray("tok-must-stay-home"));
        QCOMPARE(elsewhere.requests().size(), 0);
        QCOMPARE(diagnostics.lines().filter("redirect").size(), 1);
        QVERIFY(diagnostics.lines().filter("tok-must-stay-home").isEmpty());
    }

    // Each request ends once and on its own terms, however the ones before it ended.
    void everyRequestEndsWithItsOwnOutcome_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<ChatViewModel::Ending>("ending");
        QTest::newRow("answered") << "answered" << ChatViewModel::Ending::Answered;
        // These fail either because the connection broke or because text came without the closing
        // message id. The chunked case belongs here although its HTTP response is complete: the
        // missing event decides.
        for (const char* kind :
             {"closed before the head", "dropped after the head", "dropped inside a line",
              "ended before its last event", "chunked clean end before its last event"})
            QTest::newRow(kind) << kind << ChatViewModel::Ending::Failed;
        // These responses end cleanly but bring no text to show. A chat id alone doesn't make an
        // answer, so they are told apart both from a failure and from a finished answer.
        for (const char* kind : {"empty 200", "empty chunked 200", "only [DONE]", "only a chat id"})
            QTest::newRow(kind) << kind << ChatViewModel::Ending::Unanswered;
    }
    void everyRequestEndsWithItsOwnOutcome() {
        QFETCH(QString, kind);
        QFETCH(ChatViewModel::Ending, ending);
        testsupport::DiagnosticsCapture quiet;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // Qt sends a request once more when the connection closes before any answer.
        for (int attempt = 0; attempt < 4; ++attempt)
            server.enqueue(endingReply(kind));
        // Two turns with up to two sends each account for the four replies queued above. Kinds
        // that do get an answer leave some of them unused.
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        SessionRig rig;
        QSignalSpy ended(rig.session.get(), &ChatViewModel::requestEnded);

        // The second turn repeats the first on the same session, so a flag or ending left over
        // from turn one would show up in turn two.
        for (int turn = 1; turn <= 2; ++turn) {
            sendPrompt(rig, QStringLiteral("Prompt %1").arg(turn));
            // The ending of the turn before is no longer the latest.
            QVERIFY(!rig.session->lastEnding());
            // The equality also catches double reports: a request that ended twice would push the
            // count past the turn or satisfy the next turn before its own request had ended.
            QVERIFY(rig.clock.runUntil([&] { return ended.size() == turn; }));
            QCOMPARE(ended.last().at(0).value<ChatViewModel::Ending>(), ending);
            QCOMPARE(rig.session->lastEnding(), std::optional<ChatViewModel::Ending>(ending));
            QCOMPARE(rig.session->phase(), ChatViewModel::Phase::Idle);
            // Whatever the ending, nothing is left turning.
            QVERIFY(!rig.session->messageWaiting());
            QVERIFY(!rig.session->isFetching());
        }
        // Leaves room for an ending delivered late, both from the network and from steps still
        // posted on the clock, before the total of one per turn is confirmed.
        QTest::qWait(20);
        rig.clock.drain();
        QCOMPARE(ended.size(), 2);
    }

    // The phase names what the running answer is doing; where steps overlap, the one the
    // screen names first wins. It is announced on every change and only then.
    void phaseFollowsTheAnswer_data() {
        using Phase = ChatViewModel::Phase;
        // Each row gives the events fed to a running answer, whether a file is attached, and the
        // phase expected after the last event.
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("file");
        QTest::addColumn<Phase>("phase");
        const QString thinking = R"({"thinking_start": 1})";
        const QString search = R"({"web_search_start": 1})";
        const QString image = R"({"image_generate_start": 1})";
        const QString text = R"({"content": "Hi"})";
        // Before any event, the file alone decides between Waiting and SearchingFiles. Once
        // something is under way, the file no longer matters, as the other rows with a file show.
        QTest::newRow("sent") << QStringList{} << false << Phase::Waiting;
        QTest::newRow("sent with a file") << QStringList{} << true << Phase::SearchingFiles;
        QTest::newRow("numbered, nothing shown")
            << QStringList{R"({"chat_id": 3})"} << false << Phase::Waiting;
        QTest::newRow("sources keep the wait")
            << QStringList{R"({"sources": "s"})"} << false << Phase::Waiting;
        QTest::newRow("thinking") << QStringList{thinking} << false << Phase::Thinking;
        QTest::newRow("thinking with a file") << QStringList{thinking} << true << Phase::Thinking;
        QTest::newRow("thinking ended")
            << QStringList{thinking, R"({"thinking_end": 1})"} << false << Phase::Answering;
        QTest::newRow("searching") << QStringList{search} << false << Phase::SearchingWeb;
        // The overlapping rows fix the ranking: drawing goes before a web search, and a search
        // before thinking. The order in which the steps began plays no part.
        QTest::newRow("thinking inside a search")
            << QStringList{search, thinking} << false << Phase::SearchingWeb;
        // Ending the search uncovers the thinking that is still open, so the steps have to be
        // tracked separately; remembering only the latest one would lose it.
        QTest::newRow("search ended while thinking")
            << QStringList{thinking, search, R"({"web_search_end": 1})"} << false
            << Phase::Thinking;
        QTest::newRow("drawing") << QStringList{image} << false << Phase::GeneratingImage;
        QTest::newRow("drawing inside a search")
            << QStringList{search, image} << false << Phase::GeneratingImage;
        QTest::newRow("picture arrived")
            << QStringList{image, R"({"image_generate_end": "aW1n"})"} << false << Phase::Answering;
        QTest::newRow("text") << QStringList{text} << false << Phase::Answering;
        QTest::newRow("text with a file") << QStringList{text} << true << Phase::Answering;
        QTest::newRow("text after thinking")
            << QStringList{thinking, text} << false << Phase::Answering;
        // Model preparation replaces the plain wait and also outranks an attached file, until text
        // arrives and the phase becomes Answering.
        const QString preparing = R"({"model_preparing": 43})";
        QTest::newRow("model prepared") << QStringList{preparing} << false << Phase::PreparingModel;
        QTest::newRow("model prepared, with a file")
            << QStringList{preparing} << true << Phase::PreparingModel;
        QTest::newRow("text after the model")
            << QStringList{preparing, text} << false << Phase::Answering;
    }
    void phaseFollowsTheAnswer() {
        using Phase = ChatViewModel::Phase;
        QFETCH(QStringList, events);
        QFETCH(bool, file);
        QFETCH(Phase, phase);
        testsupport::DiagnosticsCapture quiet;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // The server takes the request and doesn't answer, so the request stays open and the only
        // answer lines are those the test feeds in itself.
        ScriptedReply silent;
        silent.silent = true;
        server.enqueue(silent);
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        SessionRig rig;
        ChatViewModel& s = *rig.session;
        QList<Phase> announced;
        // Stores the phase read at the moment of the signal, so an announcement made before the
        // value had changed would be recorded with the old phase and caught below.
        connect(&s, &ChatViewModel::phaseChanged, this, [&] { announced << s.phase(); });
        QCOMPARE(s.phase(), Phase::Idle);

        sendPrompt(rig, "Hi");
        // The posted steps have to run before the events are fed. Left for later,
        // beginAwaitingResponse would take effect after the answer lines it is meant to precede.
        rig.clock.drain();
        // Attached while the answer is awaited, as the file can be.
        s.setHasFile(file);
        // Calls the line handler directly, with the prefix a line has on the wire. This makes the
        // phase after each row independent of network timing.
        for (const QString& event : events)
            s.answerLine("data: " + event);
        QCOMPARE(s.phase(), phase);
        // Starts from Idle, the phase before sending. The sequence Waiting, Thinking passes;
        // Waiting, Waiting fails as an announcement without a change. The comparison after the
        // loop then shows that the final change was announced too.
        Phase previous = Phase::Idle;
        for (const Phase next : std::as_const(announced)) {
            QVERIFY2(next != previous, "announced without a change");
            previous = next;
        }
        QCOMPARE(previous, phase);

        // Ends the silent request from the client's side, which counts as Cancelled rather than
        // Failed and brings the phase back to Idle with an announcement.
        s.stop();
        rig.clock.drain();
        QCOMPARE(s.phase(), Phase::Idle);
        QCOMPARE(announced.last(), Phase::Idle);
        QCOMPARE(s.lastEnding(),
                 std::optional<ChatViewModel::Ending>(ChatViewModel::Ending::Cancelled));
    }

    // The 1.0 s check raises the flag only while the request runs; its end lowers it.
    void fetchingFlagFollowsTheRequest() {
        testsupport::DiagnosticsCapture quiet;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // The reply is held back for 300 ms of real time, while the rig's clock is moved by the
        // test. The one-second check can therefore be reached with the request still running.
        ScriptedReply slow = endingReply("answered");
        slow.delayMs = 300;
        server.enqueue(slow);
        server.enqueue(endingReply("answered"));
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        SessionRig rig;
        QSignalSpy ended(rig.session.get(), &ChatViewModel::requestEnded);

        sendPrompt(rig, "Slow");
        rig.clock.advance(1.0);
        QVERIFY(rig.session->isFetching());
        QVERIFY(rig.clock.runUntil([&] { return ended.size() == 1; }));
        QVERIFY(!rig.session->isFetching());

        // This request ends before its check is due. Advancing the clock afterwards lets the check
        // come up with nothing running, and it must leave the flag down.
        sendPrompt(rig, "Quick");
        QVERIFY(rig.clock.runUntil([&] { return ended.size() == 2; }));
        rig.clock.advance(1.0);
        QVERIFY(!rig.session->isFetching());
    }

    // Resetting the chat stops its answer: no piece of it reaches the next chat or the next
    // request.
    void resetStopsTheAnswerOfTheChatItLeaves() {
        testsupport::DiagnosticsCapture quiet;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        QStringList oldEvents{R"({"chat_id": 70})"};
        for (int i = 0; i < 30; ++i)
            oldEvents << QStringLiteral(R"({"content": "old%1 "})").arg(i);
        const QByteArray oldAnswer = eventStream(oldEvents);
        // The piece size is that of the last and longest event, so each piece brings roughly one
        // word. About 30 pieces at 30 ms apart take some 0.9 s, which leaves most of the answer
        // unsent when the reset comes at "old0".
        ScriptedReply slow = streamedReply(oldAnswer, int(eventStream({oldEvents.last()}).size()));
        slow.pieceDelayMs = 30;
        server.enqueue(slow);
        server.enqueue(
            streamedReply(eventStream({R"({"chat_id": 71})", R"({"content": "new"})"}), 0));
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        SessionRig rig;
        ChatViewModel& s = *rig.session;
        QSignalSpy ended(&s, &ChatViewModel::requestEnded);

        sendPrompt(rig, "First");
        QVERIFY(rig.clock.runUntil(
            [&] { return testsupport::describeMessages(s).join(' ').contains("old0"); }));
        s.reset();
        // The reset still reports the end of the request it stopped, as Cancelled and without
        // raising the error flag.
        QVERIFY(rig.clock.runUntil([&] { return ended.size() == 1; }));
        QCOMPARE(ended.last().at(0).value<ChatViewModel::Ending>(),
                 ChatViewModel::Ending::Cancelled);
        QVERIFY(!s.error());

        sendPrompt(rig, "Second");
        QVERIFY(rig.clock.runUntil([&] { return ended.size() == 2; }));
        // Longer than three piece intervals of the old reply, so pieces that were still being
        // delivered would have reached the new chat by now.
        QTest::qWait(100);
        rig.clock.drain();
        // Numbering starts again at 1, and the answer belongs to chat 71 with only its own text.
        QCOMPARE(
            testsupport::describeMessages(s),
            (QStringList{"1 - user text 0 undated: Second", "2 71 assistant text 0 dated: new"}));
        QCOMPARE(server.requests().size(), 2);
        // The new request must not carry words of the chat that was left, for example as history.
        QVERIFY(!server.requests().at(1).body.contains("old"));
    }

    // A server that never ends a line cannot take the watch's memory: past the limit the
    // request ends as failed, once, and what it showed stays.
    void overlongLineEndsTheRequestAsFailed() {
        testsupport::DiagnosticsCapture capture;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // One line that opens a JSON string and goes 1024 characters and its prefix past the
        // decoder's limit, without a line break. The limit is taken from the decoder, so the test
        // follows a change to it.
        const QByteArray endless =
            "data: {\"content\": \"" +
            QByteArray(qsizetype(chat::StreamDecoder::defaultLineLimit) + 1024, 'x');
        // The two complete events stand before the endless line, so there is something shown that
        // the failure could wrongly remove.
        server.enqueue(streamedReply(
            eventStream({R"({"chat_id": 9})", R"({"content": "kept"})"}) + endless, 1 << 20));
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        SessionRig rig;
        QSignalSpy ended(rig.session.get(), &ChatViewModel::requestEnded);

        sendPrompt(rig, "Hi");
        QVERIFY(rig.clock.runUntil([&] { return ended.size() == 1; }, 20000));
        QCOMPARE(ended.last().at(0).value<ChatViewModel::Ending>(), ChatViewModel::Ending::Failed);
        QCOMPARE(testsupport::describeMessages(*rig.session),
                 (QStringList{"1 - user text 0 undated: Hi", "2 9 assistant text 0 dated: kept"}));
        // More data can follow after the limit is passed, but the log gets one line about it. The
        // buffer is then empty, so the oversized text isn't held after the request has ended.
        QCOMPARE(capture.lines().filter("without an end").size(), 1);
        QVERIFY(rig.session->stream().buffered().isEmpty());
        QVERIFY(!rig.session->messageWaiting() && !rig.session->isFetching());
    }

    // Past its bound an answer keeps what it shows, is marked once and the rest is left out,
    // while the stream is still read to its end: later events apply and the request ends as
    // answered. The bound holds for an event stream and for a body that is plain text.
    void answerPastItsBoundIsMarkedAndEndsAnswered_data() {
        QTest::addColumn<bool>("events");
        QTest::newRow("content events") << true;
        QTest::newRow("plain text") << false;
    }
    void answerPastItsBoundIsMarkedAndEndsAnswered() {
        QFETCH(bool, events);
        testsupport::DiagnosticsCapture capture;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        const qsizetype bound = ChatViewModel::maxAnswerLength;
        // Pieces of 64 KiB; the emoji in the one that reaches the bound lies across it.
        const QByteArray piece(64 * 1024, 'y');
        // These pieces hold bound - 65536 characters, and the 65535 'z' that follow bring the text
        // to bound - 1. The emoji takes two UTF-16 units and would reach bound + 1, so it lies
        // across the limit. This works only while maxAnswerLength is a multiple of 64 KiB.
        QByteArrayList pieces(bound / piece.size() - 1, piece);
        pieces << QByteArray(piece.size() - 1, 'z') + "\xF0\x9F\x98\x80" + "after";
        // Another 512 KiB after the cut, which the session has to read and leave out to reach the
        // end of the stream.
        pieces << QList<QByteArray>(8, piece);
        QByteArray body;
        // The content is put into the JSON unescaped, which works because none of the pieces
        // contains a quote, a backslash or a control character. The message id comes after the cut
        // and shows that later events are still applied.
        if (events) {
            body = eventStream({R"({"chat_id": 9})"});
            for (const QByteArray& content : pieces)
                body += "data: {\"content\": \"" + content + "\"}\n\n";
            body += "data: {\"message_id\": 42}\n\n";
        } else {
            body = pieces.join();
        }
        // In the plain text form the pieces sent line up with those built above, so one ends a
        // single byte into the emoji's four. The decoder has to carry that byte over to the next
        // piece.
        server.enqueue(streamedReply(body, int(piece.size())));
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        SessionRig rig;
        QSignalSpy ended(rig.session.get(), &ChatViewModel::requestEnded);

        sendPrompt(rig, "Hi");
        QVERIFY(rig.clock.runUntil([&] { return ended.size() == 1; }, 20000));
        QCOMPARE(ended.last().at(0).value<ChatViewModel::Ending>(),
                 ChatViewModel::Ending::Answered);
        const chat::Message& answer = *rig.session->chat()->messages.last();
        // Up to the bound, the emoji that would cross it left out whole.
        QCOMPARE(answer.message().size(), bound - 1);
        QVERIFY(answer.message().endsWith(u'z'));
        QVERIFY(answer.tooLong());
        // The mark belongs to the answer that was cut, not to the chat or to the prompt.
        QVERIFY(!rig.session->chat()->messages.first()->tooLong());
        QCOMPARE(capture.lines().filter("the rest is not shown").size(), 1);
        // Only the event form brings an id and a completion; plain text has no events to carry
        // them.
        if (events) {
            QCOMPARE(answer.id(), 42);
            QVERIFY(rig.session->messageCompleted());
        }
        QVERIFY(!rig.session->error());
    }

    // An error status ends the request as failed whatever its body: nothing of the body
    // joins the chat, it goes to the log without the token. A plain body with a success
    // status is the answer, in a message of its own.
    void answerByStatusAndBody_data() {
        // Each row describes the reply to a second prompt, sent in a chat that already holds one
        // good exchange.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<ChatViewModel::Ending>("ending");
        QTest::addColumn<QString>("answer"); // the message the second prompt adds; empty: none
        QTest::addColumn<QString>("logged");
        const QByteArray json = "application/json";
        const QByteArray noChat = R"({"error":"no chat 900 of this user","success":false})";
        QTest::newRow("404 JSON, the chat lost")
            << 404 << json << noChat << ChatViewModel::Ending::Failed << QString()
            << "refused with HTTP status 404: " + QString::fromUtf8(noChat);
        // The body repeats the stored token twice. Both places must read <redacted> in the log
        // while the rest of the body stays readable.
        QTest::newRow("401 JSON that echoes the token")
            << 401 << json << QByteArray(R"({"error":"tok-stale-1 unknown","token":"tok-stale-1"})")
            << ChatViewModel::Ending::Failed << QString()
            << R"(refused with HTTP status 401: {"error":"<redacted> unknown","token":"<redacted>"})";
        // The status decides before the content type: these events are valid, yet "Oops" must not
        // become a message. The log shows the raw start of the body instead.
        QTest::newRow("500 event stream")
            << 500 << QByteArray("text/event-stream") << eventStream({R"({"content": "Oops"})"})
            << ChatViewModel::Ending::Failed << QString() << "refused with HTTP status 500: data:";
        QTest::newRow("503 without a body")
            << 503 << json << QByteArray() << ChatViewModel::Ending::Failed << QString()
            << "refused with HTTP status 503";
        // Without a message_id event the answer takes the next local number, 5003 after the user
        // message 5002, and it stays undated, unlike the streamed answers.
        QTest::newRow("200 plain text")
            << 200 << QByteArray("text/plain") << QByteArray("Plain words")
            << ChatViewModel::Ending::Answered << "5003 900 assistant text 0 undated: Plain words"
            << QString();
    }
    void answerByStatusAndBody() {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(ChatViewModel::Ending, ending);
        QFETCH(QString, answer);
        QFETCH(QString, logged);
        testsupport::DiagnosticsCapture diagnostics;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        // The first answer gives the session chat 900, which sends the second prompt to
        // /api/message, where the row's reply waits.
        server.enqueue(
            streamedReply(eventStream({R"({"chat_id": 900})", R"({"content": "Earlier"})",
                                       R"({"message_id": 5001})"}),
                          0),
            "/api/chats");
        ScriptedReply second;
        second.status = status;
        second.headers = {{"Content-Type", contentType}};
        second.body = body;
        server.enqueue(second, "/api/message");
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        // The same value that the 401 row echoes; redaction can be tested only if the session's
        // own token is what comes back.
        account::storeAuthToken(QStringLiteral("tok-stale-1"));
        const auto forget = qScopeGuard([] { account::storeAuthToken(std::nullopt); });
        SessionRig rig;
        ChatViewModel& s = *rig.session;
        QSignalSpy ended(&s, &ChatViewModel::requestEnded);
        QSignalSpy statuses(&s, &ChatViewModel::responseStatusReceived);

        sendPrompt(rig, "Hi");
        QVERIFY(rig.clock.runUntil([&] { return ended.size() == 1; }));
        sendPrompt(rig, "More");
        QVERIFY(rig.clock.runUntil([&] { return ended.size() == 2; }));

        QCOMPARE(ended.last().at(0).value<ChatViewModel::Ending>(), ending);
        // One status is reported for each request, for refusals as well as successes.
        QCOMPARE(statuses.size(), 2);
        QCOMPARE(statuses.last().at(0).toInt(), status);
        // A failed request keeps the prompt "More" in the chat and adds no message after it; only
        // the plain text row appends an answer.
        QStringList messages{"1 - user text 0 undated: Hi",
                             "5001 900 assistant text 0 dated: Earlier",
                             "5002 900 user text 0 undated: More"};
        if (!answer.isEmpty())
            messages << answer;
        QCOMPARE(testsupport::describeMessages(s), messages);
        QCOMPARE(s.error(), ending == ChatViewModel::Ending::Failed);
        QVERIFY(!s.messageWaiting());
        QCOMPARE(s.phase(), ChatViewModel::Phase::Idle);
        const QStringList refusals = diagnostics.lines().filter("refused with HTTP status");
        QCOMPARE(refusals.size(), logged.isEmpty() ? 0 : 1);
        // The expected text only has to be contained in the line, so the event stream row can name
        // just the beginning of the logged body.
        if (!logged.isEmpty())
            QVERIFY2(refusals.first().contains(logged), qPrintable(refusals.first()));
        QVERIFY(diagnostics.lines().filter("tok-stale-1").isEmpty());
    }

    // Opening a kept chat, or clearing, starts with no request state of the chat left: its
    // failure and prompt to retry go, its waiting ends, and what its request still delivers
    // is not applied.
    void leavingAChatLeavesItsRequest_data() {
        QTest::addColumn<QString>("left"); // how the first chat's request stands
        QTest::addColumn<bool>("open");    // a kept chat is opened; else Clear
        // Pairs both ways of leaving with each of the three request states, six rows in all.
        for (const bool open : {true, false}) {
            const char* how = open ? "open" : "clear";
            QTest::addRow("failed, %s", how) << "failed" << open;
            QTest::addRow("waiting, %s", how) << "waiting" << open;
            QTest::addRow("streaming, %s", how) << "streaming" << open;
        }
    }
    void leavingAChatLeavesItsRequest() {
        QFETCH(QString, left);
        QFETCH(bool, open);
        testsupport::DiagnosticsCapture quiet;
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        ScriptedReply first;
        // This request has already ended when the chat is left, so the row tests the clearing of a
        // finished failure. The other two leave a request that is still running.
        if (left == "failed") {
            first.status = 500;
            first.body = R"({"error":"down"})";
        } else if (left == "waiting") {
            first.silent = true;
        } else {
            // The first piece is exactly the "old " event. "late" would follow 200 ms later, after
            // the chat has been left, and must not appear.
            first = streamedReply(eventStream({R"({"content": "old "})", R"({"content": "late"})"}),
                                  int(eventStream({R"({"content": "old "})"}).size()));
            first.pieceDelayMs = 200;
        }
        server.enqueue(first);
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        SessionRig rig;
        ChatViewModel& s = *rig.session;
        QSignalSpy ended(&s, &ChatViewModel::requestEnded);

        sendPrompt(rig, "Prompt of A");
        if (left == "failed")
            QVERIFY(rig.clock.runUntil([&] { return ended.size() == 1; }));
        else if (left == "waiting") {
            // Both halves matter: the request has reached the server, and the posted steps have
            // run, so the waiting flag is really up before the test expects leaving to lower it.
            QVERIFY(server.waitForRequests(1));
            rig.clock.drain();
            QVERIFY(s.messageWaiting());
        } else
            QVERIFY(rig.clock.runUntil(
                [&] { return testsupport::describeMessages(s).join(' ').contains("old"); }));

        // Built for both ways of leaving but used only when opening. Its ids differ from those of
        // the first chat, so a late piece applied to it would stand out in the comparison.
        chat::Chat kept;
        kept.id = 40;
        kept.name = "B";
        kept.messages = {
            chat::Message::create({7, 40, "user", "Question of B", {}, "text", {}, 0, 0, 0}),
            chat::Message::create(
                {8, 40, "assistant", "Good answer of B", {}, "text", {}, 0, 0, 0})};
        if (open)
            s.open(kept);
        else
            s.reset();
        // Taken right after leaving and compared again once the stopped request has had its chance
        // to deliver, so that any late change shows, whichever chat is displayed.
        const QStringList shown = testsupport::describeMessages(s);
        // A chat just opened or cleared has no last ending, not even Cancelled for the request
        // that leaving stopped. The same is checked again after the drain, when that request's end
        // could have set it.
        QVERIFY(!s.lastEnding());
        QVERIFY(!s.error());
        QVERIFY(s.retryUserMessage().isEmpty());
        QVERIFY(!s.messageWaiting());
        QVERIFY(!s.requestRunning());
        QCOMPARE(s.phase(), ChatViewModel::Phase::Idle);
        // The left request is stopped, and nothing it brought before applies late.
        if (left != "failed")
            QVERIFY(server.waitForClosedByClient(1));
        rig.clock.drain();
        QCOMPARE(testsupport::describeMessages(s), shown);
        QVERIFY(!s.lastEnding());
        QVERIFY(!s.messageWaiting());
    }
};

// The secret service is switched off first, before initTestCase asks for the token. The
// application object has to exist before the tests because sockets and timers need its event loop.
// qExec returns the number of failures, so the process exits with 0 only if there are none.
int main(int argc, char** argv) {
    testsupport::useNoSecretService();
    QCoreApplication app(argc, argv);
    TestChatSessionHttp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatsession_http.moc"
