// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
#include "KeyringSession.h"
#include "RecordingStreamDelegate.h"
#include "ScriptedHttpServer.h"
#include "VirtualClock.h"
#include "account/AuthToken.h"
#include "account/CurrentUser.h"
#include "chat/ChatRequestSender.h"
#include "platform/Endpoints.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using chat::ChatAttachment;
using chat::ChatParameters;
using chat::ChatRequestKind;

namespace {

// Checks the bytes, headers and log lines of a built chat request, then what the sender does with
// one. Most tests call buildChatRequest() and compare its body with one put together by part(),
// using the boundary that boundaryOf() reads back from the request, since that boundary differs
// from request to request. The builder also reads the current user and the stored token, which are
// shared by the whole process, so init() clears both before a test sets its own. The last two
// tests run ChatRequestSender on a virtual clock, one against a scripted server and one with a URL
// that cannot be parsed.
const QByteArray crlf = "\r\n";

// Gives an empty array for another content type, so a wrong header shows up as a mismatch in the
// calling test.
QByteArray boundaryOf(const QNetworkRequest& request) {
    const QByteArray type = request.rawHeader("Content-Type");
    const QByteArray prefix = "multipart/form-data; boundary=";
    return type.startsWith(prefix) ? type.mid(prefix.size()) : QByteArray();
}

// Adds no line break after the value, so callers pass it with the value: "-12\r\n" for a number,
// or "" for a part that stops after its blank line.
QByteArray part(const QByteArray& boundary, const QByteArray& name, const QByteArray& value) {
    return "--" + boundary + crlf + "Content-Disposition: form-data; name=\"" + name + "\"" + crlf +
           crlf + value;
}

// An absent list and an empty one are different cases: the first yields no questions part, the
// second yields {"question":{}}.
account::User userWithQuestions(std::optional<QList<account::UserQuestion>> questions) {
    account::User user;
    user.id = 5;
    user.userSettings = account::UserSettings{std::move(questions)};
    return user;
}

// Listed out of key order, while the expected bodies run chat, message, search,
// thinking_title_stop, so the comparisons also pin the order of the parts.
const ChatParameters sampleParameters{{"search", qint64(0)},
                                      {"message", QString::fromUtf8("héllo")},
                                      {"thinking_title_stop", false},
                                      {"chat", qint64(-12)}};

} // namespace

class TestChatRequest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The token store answers from memory in these tests; load it before capturing.
        bool loaded = false;
        account::whenAuthTokenLoaded(this, [&](const auto&) { loaded = true; });
        QTRY_VERIFY(loaded);
    }
    // Qt Test runs this before each data row too, so a user or token set by one row does not reach
    // the next.
    void init() {
        account::setCurrentUser(std::nullopt);
        account::storeAuthToken(std::nullopt);
    }

    void startChatBodyIsByteExact() {
        // The second question has no answer list at all; it must still appear, as "Sport?":[].
        account::setCurrentUser(userWithQuestions(QList<account::UserQuestion>{
            {"Pet?", QList<account::UserAnswer>{{"cat"}, {"dog"}}}, {"Sport?", std::nullopt}}));
        // The explicit length keeps the leading zero byte, at which a plain C string would end.
        // The second file has neither content nor type and must still get its part.
        const QList<ChatAttachment> files{{QByteArray("\x00\x01\r\n", 4), "a b.bin", "image/x y"},
                                          {"", "e.txt", ""}};
        const auto built =
            chat::buildChatRequest(ChatRequestKind::StartChat, sampleParameters, files);
        QVERIFY(built);
        const QByteArray b = boundaryOf(built->request);
        // A start request writes false out as text, unlike a continue request. The questions JSON
        // is passed without a line break, so the crlf after it ends that part.
        QByteArray expected =
            part(b, "chat", "-12\r\n") + part(b, "message", "h\xc3\xa9llo\r\n") +
            part(b, "search", "0\r\n") + part(b, "thinking_title_stop", "false\r\n") +
            part(b, "questions", R"({"question":{"Pet?":["cat","dog"],"Sport?":[]}})") + crlf;
        expected += "--" + b + crlf +
                    "Content-Disposition: form-data; name=\"file\"; filename=\"a b.bin\"\r\n" +
                    "Content-Type: image/x y\r\n\r\n" + QByteArray("\x00\x01\r\n", 4) + crlf;
        expected += "--" + b + crlf +
                    "Content-Disposition: form-data; name=\"file\"; filename=\"e.txt\"\r\n" +
                    "Content-Type: \r\n\r\n" + crlf;
        expected += "--" + b + "--\r\n";
        QCOMPARE(built->body, expected);
    }

    void continueChatSendsBooleansAsHeaderOnlyParts() {
        const auto built =
            chat::buildChatRequest(ChatRequestKind::ContinueChat, sampleParameters, {});
        QVERIFY(built);
        const QByteArray b = boundaryOf(built->request);
        // The boolean part ends at its blank line and the next boundary follows directly. The
        // integer 0 of "search" is still written as "0".
        const QByteArray expected =
            part(b, "chat", "-12\r\n") + part(b, "message", "h\xc3\xa9llo\r\n") +
            part(b, "search", "0\r\n") + part(b, "thinking_title_stop", "") + "--" + b + "--\r\n";
        QCOMPARE(built->body, expected);
        QCOMPARE(built->request.url().toString(), platform::continueChatUrl());
    }

    void questionsPart_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("hasList");
        QTest::addColumn<QByteArray>("json"); // empty: no part
        QTest::newRow("no user") << false << false << QByteArray();
        QTest::newRow("no question list") << true << false << QByteArray();
        QTest::newRow("empty question list") << true << true << QByteArray(R"({"question":{}})");
    }
    void questionsPart() {
        QFETCH(bool, signedIn);
        QFETCH(bool, hasList);
        QFETCH(QByteArray, json);
        // The row without a user needs no call here, because init() has already cleared the user.
        if (signedIn)
            account::setCurrentUser(userWithQuestions(
                hasList ? std::optional(QList<account::UserQuestion>{}) : std::nullopt));
        const auto built = chat::buildChatRequest(ChatRequestKind::StartChat, {}, {});
        QVERIFY(built);
        const QByteArray b = boundaryOf(built->request);
        // Without parameters and files the body is at most the questions part, and otherwise just
        // the closing boundary line.
        const QByteArray expected =
            (json.isEmpty() ? QByteArray() : part(b, "questions", json + crlf)) + "--" + b +
            "--\r\n";
        QCOMPARE(built->body, expected);
    }

    // Question texts become the keys of one JSON object, so a repeated text can keep only one
    // answer list.
    void laterQuestionWithTheSameTextWins() {
        account::setCurrentUser(userWithQuestions(
            QList<account::UserQuestion>{{"Q", QList<account::UserAnswer>{{"first"}}},
                                         {"Q", QList<account::UserAnswer>{{"second"}}}}));
        QCOMPARE(QJsonDocument(chat::questionsPayload()).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"question":{"Q":["second"]}})"));
    }

    void headers_data() {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<QByteArray>("authorization"); // null: no header
        QTest::newRow("no token") << std::optional<QString>() << QByteArray();
        QTest::newRow("token as stored")
            << std::optional<QString>("Bearer-less t0k=") << QByteArray("Bearer-less t0k=");
        // QByteArray("") is empty but not null, so this row expects the header to be present with
        // an empty value.
        QTest::newRow("empty token") << std::optional<QString>("") << QByteArray("");
        // The line break inside the token would end the header and start a second one, so the
        // whole header is left out, not shortened.
        QTest::newRow("token that would split the header")
            << std::optional<QString>("t\r\nX-Evil: 1") << QByteArray();
    }
    void headers() {
        QFETCH(std::optional<QString>, token);
        QFETCH(QByteArray, authorization);
        account::storeAuthToken(token);
        const auto built = chat::buildChatRequest(ChatRequestKind::StartChat, {}, {});
        QVERIFY(built);
        const QNetworkRequest& request = built->request;
        QCOMPARE(request.url().toString(), platform::startChatUrl());
        QCOMPARE(request.transferTimeout(), 60000);
        // rawHeader() gives an empty value for a missing header as well, so only this check tells
        // "no header" from "empty token".
        QCOMPARE(request.hasRawHeader("Authorization"), !authorization.isNull());
        QCOMPARE(request.rawHeader("Authorization"), authorization);
        // The complete list is compared, so an extra header or a changed order fails too.
        QList<QByteArray> expectedHeaders{"Content-Type"};
        if (!authorization.isNull())
            expectedHeaders << "Authorization";
        QCOMPARE(request.rawHeaderList(), expectedHeaders);
        // Upper-case hex digits in groups of 8-4-4-4-12, without braces.
        static const QRegularExpression uuid(
            "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
        QVERIFY(uuid.match(QString::fromLatin1(boundaryOf(request))).hasMatch());
    }

    void everyRequestHasItsOwnBoundary() {
        QSet<QByteArray> seen;
        for (int i = 0; i < 20; ++i)
            seen << boundaryOf(
                chat::buildChatRequest(ChatRequestKind::ContinueChat, {}, {})->request);
        QCOMPARE(seen.size(), 20);
    }

    void diagnosticLines_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("binaryFile");
        QTest::newRow("start, text") << int(ChatRequestKind::StartChat) << false;
        QTest::newRow("start, binary file") << int(ChatRequestKind::StartChat) << true;
        QTest::newRow("continue") << int(ChatRequestKind::ContinueChat) << false;
    }
    void diagnosticLines() {
        QFETCH(int, kind);
        QFETCH(bool, binaryFile);
        // The bytes ff fe are not valid UTF-8, so a body that holds them cannot be logged as text.
        const QList<ChatAttachment> files{
            {binaryFile ? QByteArray("\xff\xfe") : QByteArray("text"), "f.dat", "text/plain"}};
        testsupport::DiagnosticsCapture capture;
        const auto built = chat::buildChatRequest(ChatRequestKind(kind), sampleParameters, files);
        QVERIFY(built);
        const QStringList params{"chat: -12", QString::fromUtf8("message: héllo"), "search: 0",
                                 "thinking_title_stop: false"};
        QStringList expected;
        // A continue request logs just the parameter and file lines. A start request adds
        // headings, the body size and, if it is readable text, the body.
        if (ChatRequestKind(kind) == ChatRequestKind::ContinueChat) {
            expected << params << "File 0: f.dat";
        } else {
            // The size counts bytes, not characters: "héllo" adds six.
            expected << "\nAdding Parameters:" << params << "\nAdding Files:"
                     << "File 0: f.dat"
                     << QStringLiteral("\nTotal body size: %1 bytes").arg(built->body.size());
            if (!binaryFile)
                expected << "\nRequest Body:" << QString::fromUtf8(built->body);
        }
        QCOMPARE(capture.lines(), expected);
    }

    // The sender puts the built request on the wire unchanged and checks 1.0 s later.
    void senderSendsTheRequestAndSchedulesTheCheck() {
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        testsupport::ScriptedReply reply;
        reply.body = "data: {\"content\":\"ok\"}\n\n";
        reply.silent = true;
        server.enqueue(reply, "/api/message");
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        account::storeAuthToken(QStringLiteral("tok"));

        testsupport::VirtualClock clock;
        testsupport::RecordingStreamDelegate delegate;
        int checks = 0;
        bool runningAtCheck = false;
        // Declared before it is created because the callback refers to it; the callback first runs
        // when the clock is advanced, by which time the pointer is set.
        std::unique_ptr<chat::ChatRequestSender> sender;
        sender = std::make_unique<chat::ChatRequestSender>(delegate, [&] {
            ++checks;
            runningAtCheck = sender->isTaskRunning();
        });
        sender->continueChat(sampleParameters, {});
        QVERIFY(server.waitForRequests(1));
        const auto recorded = server.requests().at(0);
        QCOMPARE(recorded.method, QByteArray("POST"));
        QCOMPARE(recorded.path, QByteArray("/api/message"));
        QCOMPARE(recorded.header("Authorization"), QByteArray("tok"));
        // 30 is the length of "multipart/form-data; boundary="; the next comparison confirms that
        // the header really starts with that text.
        const QByteArray boundary = recorded.header("Content-Type").mid(30);
        QCOMPARE(recorded.header("Content-Type"), "multipart/form-data; boundary=" + boundary);
        QVERIFY(recorded.body.startsWith(part(boundary, "chat", "-12\r\n")));
        QVERIFY(recorded.body.endsWith("--" + boundary + "--\r\n"));

        // Stops one millisecond short of the 1.0 s, then adds it, so both an early and a late
        // check would fail.
        clock.advance(0.999);
        QCOMPARE(checks, 0);
        clock.advance(0.001);
        QCOMPARE(checks, 1);
        QVERIFY(runningAtCheck);

        // A check that comes due after the sender is gone does nothing.
        sender->continueChat(sampleParameters, {});
        // Starting a second request ends the one still running, and the delegate has heard of it
        // by the time continueChat() returns.
        QCOMPARE(delegate.events, QStringList{"end -999"});
        // The callback calls isTaskRunning() through this pointer, which is null from here on, so
        // a check that still fired would crash.
        sender.reset();
        clock.advance(1.0);
        QCOMPARE(checks, 1);
    }

    void invalidUrlSendsNothing() {
        // The bracket of the IPv6 host is never closed, so no valid URL can be made from this
        // address.
        platform::ServiceAddressOverride addresses("http://[::1", "http://127.0.0.1:1");
        testsupport::VirtualClock clock;
        testsupport::DiagnosticsCapture capture;
        testsupport::RecordingStreamDelegate delegate;
        int checks = 0;
        chat::ChatRequestSender sender(delegate, [&] { ++checks; });
        sender.startChat(sampleParameters, {});
        // This is the only line logged; the parameter lines of a start request do not appear.
        QCOMPARE(capture.lines(), QStringList{"Invalid URL"});
        QVERIFY(!sender.isTaskRunning());
        // No check is scheduled and the delegate hears nothing, so a caller learns of the failure
        // only from isTaskRunning() and the log.
        QCOMPARE(clock.pendingTimers(), 0);
        clock.advance(2.0);
        QCOMPARE(checks, 0);
        QCOMPARE(delegate.completions(), 0);
    }
};

int main(int argc, char** argv) {
    // Called before the application object exists and before initTestCase() first asks for the
    // token.
    testsupport::useNoSecretService();
    QCoreApplication app(argc, argv);
    TestChatRequest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chat_request.moc"
