// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
#include "KeyringSession.h"
#include "RecordingAnswerSink.h"
#include "ScriptedHttpServer.h"
#include "VirtualClock.h"
#include "account/AuthToken.h"
#include "account/CurrentUser.h"
#include "chat/ChatAnswerStream.h"
#include "platform/Endpoints.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using chat::ChatAttachment;
using chat::Prompt;

namespace {

// Multipart bodies end their lines with CR LF, also on systems whose text files use LF alone.
const QByteArray crlf = "\r\n";

// Takes the boundary from the request's own header, or gives an empty one for another content
// type. The expected bodies are built with it, which also proves that header and body use the same
// boundary.
QByteArray boundaryOf(const QNetworkRequest& request) {
    const QByteArray type = request.rawHeader("Content-Type");
    const QByteArray prefix = "multipart/form-data; boundary=";
    return type.startsWith(prefix) ? type.mid(prefix.size()) : QByteArray();
}

// Adds no line end after the value, because a part without a value on the continue endpoint has
// none. Callers append crlf themselves: for chat -12 they pass "-12" and crlf as the value.
QByteArray part(const QByteArray& boundary, const QByteArray& name, const QByteArray& value) {
    return "--" + boundary + crlf + "Content-Disposition: form-data; name=\"" + name + "\"" + crlf +
           crlf + value;
}

// Keeps two cases apart: no value means the user has no question list, an empty list means there
// is one without entries. questionsPart() expects different bodies for them.
account::User userWithQuestions(std::optional<QList<account::UserQuestion>> questions) {
    account::User user;
    user.id = 5;
    user.userSettings = account::UserSettings{std::move(questions)};
    return user;
}

// The accented letter takes two bytes in UTF-8, so a wrong encoding or a length counted in
// characters would show in the body.
const Prompt newChatPrompt{QString::fromUtf8("héllo"), std::nullopt, 77, "Hi, I am here."};
// The number -12 makes this a continued chat. The budget 77 and the text "ignored" must not turn
// up in the request; promptLines() lists neither for this case.
const Prompt continuingPrompt{QString::fromUtf8("héllo"), -12, 77, "ignored"};

// The parts every prompt of the watch sends, in the order of their names, as the log shows
// them: a new chat, or one that continues chat -12.
QStringList promptLines(bool continuing) {
    // The lines serve twice: diagnosticLines() compares them with the log as they are, and
    // promptParts() cuts them into names and values for the body.
    QStringList lines;
    if (continuing)
        lines << "chat: -12";
    else
        lines << "assistant: Hi, I am here."
              << "category_id: 0";
    lines << "fileCount: 0"
          << "file_search: 0";
    if (!continuing)
        lines << "max_token: 77";
    lines << QString::fromUtf8("message: héllo");
    if (!continuing)
        lines << "prompt: ";
    lines << "search: 0"
          << "source_title: Sources;"
          << "thinking: 0"
          << "thinking_summary_stop: false"
          << "thinking_title_stop: false"
          << "visionPrompt: ";
    return lines;
}

// The same parts as the body writes them; the continue endpoint takes its Booleans without a
// value.
QByteArray promptParts(const QByteArray& boundary, bool continuing) {
    QByteArray parts;
    for (const QString& line : promptLines(continuing)) {
        // Cuts at the first ": ", so a value may contain one but a name may not. "source_title:
        // Sources;" gives "source_title" and "Sources;", and "prompt: " gives an empty value.
        const qsizetype colon = line.indexOf(": ");
        const QByteArray value = line.mid(colon + 2).toUtf8();
        // Matches the word "false" alone. Switches written as 0, such as "search: 0", keep their
        // value on both endpoints.
        const bool flag = value == "false";
        // For a Boolean of a continued chat the value and its line end both go, so the next
        // boundary follows the blank line directly.
        parts += part(boundary, line.left(colon).toUtf8(),
                      continuing && flag ? QByteArray() : value + crlf);
    }
    return parts;
}

} // namespace

// Most tests build a request with buildChatRequest() and compare it byte by byte with one put
// together by the helpers above. The others run an AnswerStream with a virtual clock and a sink
// that records what reaches it.
class TestChatRequest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The token store answers from memory in these tests; load it before capturing.
        bool loaded = false;
        account::whenAuthTokenLoaded(this, [&](const auto&) { loaded = true; });
        // The callback may come later than the call, so the event loop is run until it has been
        // made.
        QTRY_VERIFY(loaded);
    }
    // Runs before every data row too. User and token are shared by the whole process, and a
    // leftover would add a questions part or an Authorization header to the next request.
    void init() {
        account::setCurrentUser(std::nullopt);
        account::storeAuthToken(std::nullopt);
    }

    void startChatBodyIsByteExact() {
        // "Sport?" has no answer list at all, yet it is expected in the JSON with an empty array.
        account::setCurrentUser(userWithQuestions(QList<account::UserQuestion>{
            {"Pet?", QList<account::UserAnswer>{{"cat"}, {"dog"}}}, {"Sport?", std::nullopt}}));
        // The length 4 is given because the data starts with a zero byte, where a plain literal
        // would end. The CR LF inside it must not be taken for the end of the part. The second
        // file has neither data nor type.
        const QList<ChatAttachment> files{{QByteArray("\x00\x01\r\n", 4), "a b.bin", "image/x y"},
                                          {"", "e.txt", ""}};
        const auto built = chat::buildChatRequest(newChatPrompt, files);
        QVERIFY(built);
        const QByteArray b = boundaryOf(built->request);
        // The order is part of the check: prompt parts, questions, files as given, then the
        // closing boundary with two more dashes.
        QByteArray expected =
            promptParts(b, false) +
            part(b, "questions", R"({"question":{"Pet?":["cat","dog"],"Sport?":[]}})") + crlf;
        expected += "--" + b + crlf +
                    "Content-Disposition: form-data; name=\"file\"; filename=\"a b.bin\"\r\n" +
                    "Content-Type: image/x y\r\n\r\n" + QByteArray("\x00\x01\r\n", 4) + crlf;
        // An empty type still writes its header line, and empty data still gets the line end that
        // closes a part.
        expected += "--" + b + crlf +
                    "Content-Disposition: form-data; name=\"file\"; filename=\"e.txt\"\r\n" +
                    "Content-Type: \r\n\r\n" + crlf;
        expected += "--" + b + "--\r\n";
        QCOMPARE(built->body, expected);
    }

    void continueChatSendsBooleansAsHeaderOnlyParts() {
        const auto built = chat::buildChatRequest(continuingPrompt);
        QVERIFY(built);
        const QByteArray b = boundaryOf(built->request);
        // No questions part is expected here, since init() signed the user out.
        QCOMPARE(built->body, promptParts(b, true) + "--" + b + "--\r\n");
        QCOMPARE(built->request.url().toString(), platform::continueChatUrl());
    }

    void questionsPart_data() {
        QTest::addColumn<bool>("signedIn");
        // Has a meaning only for a signed-in user, because the list is part of the user's
        // settings.
        QTest::addColumn<bool>("hasList");
        QTest::addColumn<QByteArray>("json"); // empty: no part
        QTest::newRow("no user") << false << false << QByteArray();
        QTest::newRow("no question list") << true << false << QByteArray();
        // An existing list without entries still sends the part, with an empty object in it.
        QTest::newRow("empty question list") << true << true << QByteArray(R"({"question":{}})");
    }
    void questionsPart() {
        QFETCH(bool, signedIn);
        QFETCH(bool, hasList);
        QFETCH(QByteArray, json);
        if (signedIn)
            account::setCurrentUser(userWithQuestions(
                hasList ? std::optional(QList<account::UserQuestion>{}) : std::nullopt));
        const auto built = chat::buildChatRequest(newChatPrompt);
        QVERIFY(built);
        const QByteArray b = boundaryOf(built->request);
        const QByteArray expected =
            promptParts(b, false) +
            (json.isEmpty() ? QByteArray() : part(b, "questions", json + crlf)) + "--" + b +
            "--\r\n";
        QCOMPARE(built->body, expected);
    }

    // A JSON object holds one value per key, so two questions with the text "Q" become one entry,
    // and the answers of the second replace those of the first.
    void laterQuestionWithTheSameTextWins() {
        account::setCurrentUser(userWithQuestions(
            QList<account::UserQuestion>{{"Q", QList<account::UserAnswer>{{"first"}}},
                                         {"Q", QList<account::UserAnswer>{{"second"}}}}));
        QCOMPARE(QJsonDocument(chat::questionsPayload()).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"question":{"Q":["second"]}})"));
    }

    void headers_data() {
        QTest::addColumn<std::optional<QString>>("token");
        // Null and empty differ here: QByteArray() is null, QByteArray("") is not. An empty token
        // is therefore expected to send the header with an empty value.
        QTest::addColumn<QByteArray>("authorization"); // null: no header
        QTest::newRow("no token") << std::optional<QString>() << QByteArray();
        QTest::newRow("token as stored")
            << std::optional<QString>("Bearer-less t0k=") << QByteArray("Bearer-less t0k=");
        QTest::newRow("empty token") << std::optional<QString>("") << QByteArray("");
        // A CR LF in the value would start a header line of its own, so no Authorization header is
        // expected at all, not a shortened one.
        QTest::newRow("token that would split the header")
            << std::optional<QString>("t\r\nX-Evil: 1") << QByteArray();
    }
    void headers() {
        QFETCH(std::optional<QString>, token);
        QFETCH(QByteArray, authorization);
        account::storeAuthToken(token);
        const auto built = chat::buildChatRequest(newChatPrompt);
        QVERIFY(built);
        const QNetworkRequest& request = built->request;
        QCOMPARE(request.url().toString(), platform::startChatUrl());
        QCOMPARE(request.transferTimeout(), 60000);
        // Needed besides the next check: QByteArray treats null and empty as equal, so comparing
        // the values cannot tell a missing header from an empty one.
        QCOMPARE(request.hasRawHeader("Authorization"), !authorization.isNull());
        QCOMPARE(request.rawHeader("Authorization"), authorization);
        // The whole list is compared, so an additional header or another order fails as well.
        QList<QByteArray> expectedHeaders{"Content-Type"};
        if (!authorization.isNull())
            expectedHeaders << "Authorization";
        QCOMPARE(request.rawHeaderList(), expectedHeaders);
        static const QRegularExpression uuid(
            "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
        QVERIFY(uuid.match(QString::fromLatin1(boundaryOf(request))).hasMatch());
    }

    void everyRequestHasItsOwnBoundary() {
        QSet<QByteArray> seen;
        // The prompt is the same in each round, and a set drops duplicates, so one repeated
        // boundary would leave fewer than 20 entries.
        for (int i = 0; i < 20; ++i)
            seen << boundaryOf(chat::buildChatRequest(continuingPrompt)->request);
        QCOMPARE(seen.size(), 20);
    }

    void diagnosticLines_data() {
        QTest::addColumn<bool>("continuing");
        QTest::addColumn<bool>("binaryFile");
        QTest::newRow("start, text") << false << false;
        QTest::newRow("start, binary file") << false << true;
        QTest::newRow("continue") << true << false;
    }
    void diagnosticLines() {
        QFETCH(bool, continuing);
        QFETCH(bool, binaryFile);
        // The bytes FF FE are not valid UTF-8. With such a file the body cannot be logged as text,
        // and the expected log ends at the total size.
        const QList<ChatAttachment> files{
            {binaryFile ? QByteArray("\xff\xfe") : QByteArray("text"), "f.dat", "text/plain"}};
        testsupport::DiagnosticsCapture capture;
        const auto built =
            chat::buildChatRequest(continuing ? continuingPrompt : newChatPrompt, files);
        QVERIFY(built);
        const QStringList params = promptLines(continuing);
        QStringList expected;
        // Continuing a chat logs just the parameters and the files, without headings, size or
        // body.
        if (continuing) {
            expected << params << "File 0: f.dat";
        } else {
            expected << "\nAdding Parameters:" << params << "\nAdding Files:"
                     << "File 0: f.dat"
                     << QStringLiteral("\nTotal body size: %1 bytes").arg(built->body.size());
            if (!binaryFile)
                expected << "\nRequest Body:" << QString::fromUtf8(built->body);
        }
        QCOMPARE(capture.lines(), expected);
    }

    // The stream puts the built request on the wire unchanged and checks 1.0 s later.
    void streamSendsTheRequestAndChecksASecondLater() {
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        testsupport::ScriptedReply reply;
        reply.body = "data: {\"content\":\"ok\"}\n\n";
        reply.silent = true;
        server.enqueue(reply, "/api/message");
        // Must be in place before the request is built, since the builder takes its address from
        // the platform settings. It lasts until the end of the test.
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        account::storeAuthToken(QStringLiteral("tok"));

        testsupport::VirtualClock clock;
        testsupport::RecordingAnswerSink sink;
        auto stream = std::make_unique<chat::AnswerStream>(sink);
        const auto built = chat::buildChatRequest(continuingPrompt);
        QVERIFY(built);
        stream->start(*built);
        QVERIFY(server.waitForRequests(1));
        const auto recorded = server.requests().at(0);
        QCOMPARE(recorded.method, QByteArray("POST"));
        QCOMPARE(recorded.path, QByteArray("/api/message"));
        QCOMPARE(recorded.header("Authorization"), QByteArray("tok"));
        // "multipart/form-data; boundary=" is 30 characters long. The next line puts the prefix
        // back in front, so another prefix would not pass unnoticed.
        const QByteArray boundary = recorded.header("Content-Type").mid(30);
        QCOMPARE(recorded.header("Content-Type"), "multipart/form-data; boundary=" + boundary);
        QCOMPARE(recorded.body, built->body);

        // Stops just short of the second; the remaining 0.001 s then makes the check due, exactly
        // once.
        clock.advance(0.999);
        QVERIFY(!sink.events.contains("fetching"));
        clock.advance(0.001);
        QCOMPARE(sink.events.count("fetching"), 1);

        // The next request ends this one, as no longer current; a check that comes due after
        // the stream is gone does nothing.
        stream->start(*built);
        clock.drain();
        // The second start cancels the first request. Its end still reaches the sink, with code
        // -999 and marked as stale.
        QCOMPARE(sink.decoded().filter("end"), QStringList{"end -999 stale"});
        // Destroys the stream while the check of the second request is still pending, so the count
        // has to stay at 1.
        stream.reset();
        clock.advance(1.0);
        QCOMPARE(sink.events.count("fetching"), 1);
    }

    void invalidUrlBuildsNothing() {
        // The bracket of the IPv6 address is never closed, which makes the URL invalid. The result
        // is an empty optional and one logged line.
        platform::ServiceAddressOverride addresses("http://[::1", "http://127.0.0.1:1");
        testsupport::DiagnosticsCapture capture;
        QCOMPARE(chat::buildChatRequest(newChatPrompt).has_value(), false);
        QCOMPARE(capture.lines(), QStringList{"Invalid URL"});
    }

    // Lines cut from an old request's bytes are queued; once it is cleared or cancelled none
    // of them reaches the sink, nor its status.
    void staleRequestsBytesAreDropped_data() {
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("cleared: the next request's bytes apply")
            << true << QStringList{"line data: {\"content\":\"new\"}", "end"};
        QTest::newRow("cancelled: its end is still the current request's")
            << false << QStringList{"end"};
    }
    void staleRequestsBytesAreDropped() {
        QFETCH(bool, cleared);
        QFETCH(QStringList, expected);
        testsupport::VirtualClock clock;
        testsupport::RecordingAnswerSink sink;
        chat::AnswerStream stream(sink);
        stream.receiveResponseStatus(200);
        // Holds one complete event and the beginning of another. The queue has not run yet, so the
        // complete line is still waiting when the request is cleared or cancelled.
        stream.receiveStreamData("data: {\"content\":\"old\"}\n\ndata: {\"con");
        if (cleared) {
            stream.clear();
            stream.receiveStreamData("data: {\"content\":\"new\"}\n\n");
        } else {
            stream.cancel();
        }
        // Queued after the clear or the cancel, so this end does belong to the current request and
        // arrives in both rows.
        stream.completeRequest(std::nullopt);
        clock.drain();
        QCOMPARE(sink.decoded(), expected);
        // clear() also empties the buffer, otherwise the cut-off half would have been joined to
        // the new bytes. cancel() leaves that half where it is.
        QCOMPARE(stream.buffered(), cleared ? QByteArray() : QByteArray("data: {\"con"));
    }
};

// Written out instead of using a QtTest macro, because the secret service has to be switched off
// before the application and the test object exist.
int main(int argc, char** argv) {
    testsupport::useNoSecretService();
    QCoreApplication app(argc, argv);
    TestChatRequest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chat_request.moc"
