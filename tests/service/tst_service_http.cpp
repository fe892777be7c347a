// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopbackPort.h"
#include "RequestLog.h"
#include "ServiceHarness.h"
#include "ServiceTestSupport.h"
#include "SlowClients.h"
#include "script/ScriptSource.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <future>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace servicetest;

namespace {

// The type carries a charset parameter, so the service has to recognise a form by its media type
// with a parameter behind it.
const QByteArray form = "application/x-www-form-urlencoded; charset=utf-8";
// Stands here without the dashes that mark a delimiter line: part() puts two in front, and
// closing() two more behind. It must stay above multipart, which is built from it when the program
// starts.
const QByteArray boundary = "A1B2C3D4-0000-4000-8000-000000000001";
const QByteArray multipart = "multipart/form-data; boundary=" + boundary;

// One form field. The CRLF after the value belongs to the next delimiter and not to the value, so
// part("search", "0") carries the single character 0. Name and value go in unescaped, so a value
// must not contain the delimiter line.
QByteArray part(const QByteArray& name, const QByteArray& value) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
           value + "\r\n";
}
// A field that stops after the blank line below its headers, with neither a value nor the CRLF
// that part() adds. The next delimiter follows the blank line directly, and the service has to
// read this as an empty field instead of a malformed body.
QByteArray headersOnly(const QByteArray& name) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
}
// Ends the body. A body without it is refused with 400, which the "chat malformed multipart" row
// relies on.
QByteArray closing() {
    return "--" + boundary + "--\r\n";
}

// Bodies as the watch builds them.
QByteArray newChatBody(const QByteArray& prompt, const QByteArray& maxToken = "250") {
    // max_token is the answer's budget: with "3" the reply stops after three content events, as
    // budgetCutsWithLengthReason checks. The prompt travels in "message"; the field called
    // "prompt" stays empty.
    return part("max_token", maxToken) + part("prompt", "") + part("assistant", "") +
           part("message", prompt) + part("category_id", "0") + part("search", "0") +
           part("file_search", "0") + part("source_title", "Sources;") + part("thinking", "0") +
           part("visionPrompt", "") + part("fileCount", "0") +
           part("thinking_title_stop", "false") + part("thinking_summary_stop", "false") +
           closing();
}
// The chat is named by its id in decimal in the first field. Unlike a new chat's body this one has
// no max_token, and two of its fields are built by headersOnly().
QByteArray continueBody(qint64 chat, const QByteArray& prompt) {
    return part("chat", QByteArray::number(chat)) + headersOnly("thinking_title_stop") +
           part("message", prompt) + part("search", "0") + part("file_search", "0") +
           part("source_title", "Sources;") + part("thinking", "0") + part("visionPrompt", "") +
           part("fileCount", "0") + headersOnly("thinking_summary_stop") + closing();
}

// Registers a device with the service at `port` and gives its token.
QByteArray registerAt(quint16 port, const QByteArray& device) {
    // The device goes into the form body as it is, so callers pass names without characters that
    // need percent-encoding.
    const Reply reply =
        exchange(port, {"POST", "/api/users/register", form,
                        "apple_id=&device_id=" + device + "&email=&language=en&password="});
    // A reply without a token gives an empty array and no failure here, so a refused registration
    // shows up in the requests made with it later.
    return jsonOf(reply.body).value("token").toString().toUtf8();
}

// The start of every log line: the time in ISO 8601, UTC, with milliseconds.
const QString logTime = R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )";

// A plain TCP connection to the service, for what an HTTP client does not do.
class RawConnection {
public:
    // A constructor cannot report failure through a return value, so the result of connecting is
    // kept and the tests ask connected() before they send.
    explicit RawConnection(quint16 port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // The object owns the descriptor, so a test that returns early from a failed check still gives
    // its connection up.
    ~RawConnection() { ::close(socket_); }

    bool connected() const { return connected_; }
    // True when one call took all the bytes; a partial write counts as failure. An empty array
    // gives true, since 0 bytes sent equals its size, which lets the "idle" rows pass through the
    // same check. MSG_NOSIGNAL turns a write to a closed connection into an error result, where a
    // SIGPIPE would end the test program.
    bool send(const QByteArray& bytes) {
        return ::send(socket_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) ==
               bytes.size();
    }
    // Reads what arrives within `ms`; false once the service has closed the connection.
    bool readFor(int ms, QByteArray& into) {
        pollfd polled{socket_, POLLIN, 0};
        // Silence for the whole time is not a close, so the caller may call again; an error from
        // poll() is reported the same way.
        if (::poll(&polled, 1, ms) <= 0)
            return true;
        // At most 4096 bytes are taken per call. A longer answer needs further calls, so callers
        // loop until the connection closes or their own time runs out.
        char buffer[4096];
        const ssize_t count = ::recv(socket_, buffer, sizeof buffer, 0);
        if (count > 0)
            into.append(buffer, qsizetype(count));
        // recv() gives 0 for an orderly close and -1 for an error such as a reset; both end the
        // connection for the caller.
        return count > 0;
    }

private:
    int socket_;
    bool connected_ = false;
};

// Keeps the order of arrival and the repeats, so callers can check which event comes first or last
// and count how many content events there were.
QStringList names(const QList<QPair<QString, QJsonValue>>& events) {
    QStringList out;
    for (const auto& event : events)
        out.append(event.first);
    return out;
}
// The first event of that name wins. A missing one gives Undefined, which toString() turns into an
// empty string and toInteger() into 0, so an absent chat_id reads as 0.
QJsonValue valueOf(const QList<QPair<QString, QJsonValue>>& events, const QString& name) {
    for (const auto& event : events)
        if (event.first == name)
            return event.second;
    return QJsonValue::Undefined;
}

} // namespace

// Runs the service in this process and talks to it over loopback. Qt Test calls initTestCase()
// first, then the test slots, then cleanupTestCase(); a slot whose name ends in _data fills the
// rows for the test it is named after. Most tests share one service, one signed-in device and one
// list of log lines, so what a test registers or logs is still there for the next. Tests that need
// another responder, a thread count, time limits, a script or a stop start a RunningService of
// their own, and some start the real program as a child process.
class ServiceHttpTest : public QObject {
    Q_OBJECT
private:
    // Held by pointer so that cleanupTestCase() can end it at a chosen moment, before the log sink
    // goes.
    std::unique_ptr<RunningService> service;
    // The token of the device "watch-main", made once in initTestCase() and used by tests that
    // need a signed-in user on the shared service.
    QByteArray token;
    // Lines from the start of the run on, also those of the further services that tests start in
    // this process. Counts therefore have to be compared with an earlier count or use a path no
    // other test requests.
    QStringList logLines;
    // Guards logLines, which the sink can append to while a test is reading it.
    QMutex logMutex;

    quint16 port() const { return service->http.port(); }
    // The pattern matches anywhere in a line unless it is anchored, which is why callers begin
    // with logTime and end with $. The mutex is not recursive, so a caller that already holds
    // logMutex would block here for good.
    int countLines(const QString& pattern) {
        QMutexLocker lock(&logMutex);
        return int(logLines.filter(QRegularExpression(pattern)).size());
    }
    QByteArray registerDevice(const QByteArray& device) { return registerAt(port(), device); }
    // Posts to the shared service with the multipart type; tests with a service of their own call
    // exchange() directly with its port.
    Reply chat(const std::string& path, const QByteArray& body, const QByteArray& auth,
               qsizetype stopAfter = -1) {
        return exchange(port(), {"POST", path, multipart, body, auth, stopAfter});
    }

private Q_SLOTS:
    void initTestCase() {
        // Set before the service starts, so that the registration below is logged as well.
        service::setLogSink([this](const QString& line) {
            QMutexLocker lock(&logMutex);
            logLines.append(line);
        });
        service = std::make_unique<RunningService>();
        token = registerDevice("watch-main");
        // Stops the run at its beginning if the device could not register, because the signed-in
        // tests would otherwise fail with misleading 401 replies.
        QVERIFY(!token.isEmpty());
    }
    void cleanupTestCase() {
        // The service ends while the sink is still in place. The sink captures this test object,
        // so it is removed afterwards and cannot be called once the object is gone.
        service.reset();
        service::setLogSink({});
    }

    // signedIn decides whether the shared token is sent. error is a fragment that the error text
    // has to contain, not the whole text.
    void badRequestsGetJsonErrors_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown route")
            << QByteArray("GET") << QByteArray("/api/nothing") << QByteArray() << QByteArray()
            << false << 404 << "no such endpoint";
        // The error has to name the language asked for. Registration treats the same language
        // differently and falls back to English, see unknownLanguageRegistersAsEnglish.
        QTest::newRow("unknown language")
            << QByteArray("GET") << QByteArray("/api/v1/parlova/localization/fr") << QByteArray()
            << QByteArray() << false << 404 << "fr";
        QTest::newRow("empty language")
            << QByteArray("GET") << QByteArray("/api/v1/parlova/localization/") << QByteArray()
            << QByteArray() << false << 404 << "language";
        QTest::newRow("GET a chat route")
            << QByteArray("GET") << QByteArray("/api/chats") << QByteArray() << QByteArray()
            << false << 405 << "use POST";
        QTest::newRow("POST the settings")
            << QByteArray("POST") << QByteArray("/api/v1/parlova/settings") << form
            << QByteArray("a=b") << false << 405 << "use GET";
        QTest::newRow("DELETE login") << QByteArray("DELETE") << QByteArray("/api/users/login")
                                      << QByteArray() << QByteArray() << false << 405 << "use POST";
        // This row fills in the device id alone and the next one the token alone, so both ways to
        // sign in are seen to fail with 401.
        QTest::newRow("login unknown device")
            << QByteArray("POST") << QByteArray("/api/users/login") << form
            << QByteArray("apple_id=&device_id=nobody&email=&password=&token=") << false << 401
            << "unknown";
        QTest::newRow("login unknown token")
            << QByteArray("POST") << QByteArray("/api/users/login") << form
            << QByteArray("apple_id=&device_id=&email=&password=&token=zzz") << false << 401
            << "unknown";
        QTest::newRow("login as JSON") << QByteArray("POST") << QByteArray("/api/users/login")
                                       << QByteArray("application/json") << QByteArray("{}")
                                       << false << 415 << "x-www-form-urlencoded";
        // G is not a hexadecimal digit, so %G1 cannot be decoded. The body is refused as malformed
        // and the token is not looked up, which would have given 401.
        QTest::newRow("login malformed")
            << QByteArray("POST") << QByteArray("/api/users/login") << form
            << QByteArray("token=%G1") << false << 400 << "malformed";
        // The field is there but empty, and that has to count as missing.
        QTest::newRow("register without device")
            << QByteArray("POST") << QByteArray("/api/users/register") << form
            << QByteArray("apple_id=&device_id=&email=&language=en&password=") << false << 400
            << "device_id";
        // Depends on initTestCase() having registered "watch-main" already. It also leaves out the
        // fields that other bodies send empty.
        QTest::newRow("register twice") << QByteArray("POST") << QByteArray("/api/users/register")
                                        << form << QByteArray("device_id=watch-main&language=en")
                                        << false << 409 << "registered already";
        // The body is a complete one, so the missing token is the sole reason for the refusal.
        QTest::newRow("chat without token")
            << QByteArray("POST") << QByteArray("/api/chats") << multipart << newChatBody("hi")
            << false << 401 << "not signed in";
        QTest::newRow("chat not multipart")
            << QByteArray("POST") << QByteArray("/api/chats") << form << QByteArray("message=hi")
            << true << 415 << "multipart";
        // A single part with no closing() behind it.
        QTest::newRow("chat malformed multipart")
            << QByteArray("POST") << QByteArray("/api/chats") << multipart << part("message", "hi")
            << true << 400 << "closing boundary";
        // Well formed as multipart, so the refusal comes from the missing field and not from
        // parsing.
        QTest::newRow("chat without message")
            << QByteArray("POST") << QByteArray("/api/chats") << multipart
            << part("max_token", "250") + closing() << true << 400 << "message";
        // An id far above what the few chats of this run reach; the error has to repeat it.
        QTest::newRow("continue unknown chat")
            << QByteArray("POST") << QByteArray("/api/message") << multipart
            << continueBody(999999, "hi") << true << 404 << "no chat 999999";
        // 2 << 20 is 2,097,152 bytes, twice the bound of 1,048,576 that
        // oversizedRequestsAreRefusedAtOnce probes to the byte.
        QTest::newRow("oversized body")
            << QByteArray("POST") << QByteArray("/api/chats") << multipart
            << part("message", QByteArray(2 << 20, 'x')) + closing() << true << 413 << "too large";
        // Still being sent long after the refusal: the answer must not be lost to a reset.
        QTest::newRow("oversized body, many times the bound")
            << QByteArray("POST") << QByteArray("/api/chats") << multipart
            << part("message", QByteArray(24 << 20, 'x')) + closing() << true << 413 << "too large";
    }
    void badRequestsGetJsonErrors() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(QString, error);
        const Reply reply = exchange(port(), {method.toStdString(), path.toStdString(), type, body,
                                              signedIn ? token : QByteArray()});
        QCOMPARE(reply.status, status);
        QVERIFY(reply.contentType.startsWith("application/json"));
        const QJsonObject object = jsonOf(reply.body);
        // The default of true makes a reply without a "success" member fail as well.
        QCOMPARE(object.value("success").toBool(true), false);
        QVERIFY2(object.value("error").toString().contains(error), reply.body.constData());
        // The watch shows a bare error object as text: one line, no event stream.
        QVERIFY(!reply.body.contains('\n') && !reply.body.contains("data:"));
        // HTTP requires a 405 reply to list the permitted methods in its Allow header.
        if (status == 405)
            QVERIFY(!reply.allow.isEmpty());
        // The service keeps serving.
        QCOMPARE(exchange(port(), {"GET", "/api/v1/parlova/settings"}).status, 200);
    }

    // Each row looks for another key, so the three languages are checked by different entries of
    // their documents.
    void documentsAreServed_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("key");
        QTest::newRow("settings") << QByteArray("/api/v1/parlova/settings") << "gpt4_premium_daily";
        QTest::newRow("en") << QByteArray("/api/v1/parlova/localization/en") << "watch_send_button";
        QTest::newRow("tr") << QByteArray("/api/v1/parlova/localization/tr")
                            << "privacy_policy_content";
        QTest::newRow("de") << QByteArray("/api/v1/parlova/localization/de")
                            << "watch_clear_button";
    }
    // No token is sent: the settings and the texts have to be readable before a device has signed
    // in.
    void documentsAreServed() {
        QFETCH(QByteArray, path);
        QFETCH(QString, key);
        const Reply reply = exchange(port(), {"GET", path.toStdString()});
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.contentType.startsWith("application/json"));
        QVERIFY(jsonOf(reply.body).value("list").toObject().contains(key));
    }

    void signInAndRegistration() {
        const Reply registered =
            exchange(port(), {"POST", "/api/users/register", form,
                              "apple_id=&device_id=watch%20two&email=&language=de&password="});
        QCOMPARE(registered.status, 200);
        const QJsonObject answer = jsonOf(registered.body);
        QCOMPARE(answer.value("success").toBool(), true);
        const QJsonObject user = answer.value("user").toObject();
        // The id was sent as watch%20two, so the form decoding has to have turned %20 into a
        // space.
        QCOMPARE(user.value("device_id").toString(), QString("watch two"));
        QCOMPARE(user.value("language").toObject().value("code").toString(), QString("de"));
        const QByteArray first = answer.value("token").toString().toUtf8();

        const Reply byDevice =
            exchange(port(), {"POST", "/api/users/login", form,
                              "apple_id=&device_id=watch%20two&email=&password=&token="});
        QCOMPARE(byDevice.status, 200);
        const QByteArray second = jsonOf(byDevice.body).value("token").toString().toUtf8();
        // Signing in by device id hands out a further token and does not repeat the one from
        // registration.
        QVERIFY(!second.isEmpty() && second != first);
        QCOMPARE(jsonOf(byDevice.body)["user"].toObject()["id"], user.value("id"));

        // The newer token must not replace the older one: both still sign in, and both lead to the
        // same user.
        for (const QByteArray& each : {first, second}) {
            const Reply byToken =
                exchange(port(), {"POST", "/api/users/login", form,
                                  "apple_id=&device_id=&email=&password=&token=" +
                                      QUrl::toPercentEncoding(QString::fromUtf8(each))});
            // This login was made with the token percent-encoded, since characters such as + and %
            // have a meaning of their own in a form body.
            QCOMPARE(byToken.status, 200);
            QCOMPARE(jsonOf(byToken.body)["user"].toObject()["id"], user.value("id"));
        }
    }

    // An unknown language does not stop a registration: the device is accepted and the user gets
    // "en".
    void unknownLanguageRegistersAsEnglish() {
        const Reply reply = exchange(
            port(), {"POST", "/api/users/register", form, "device_id=watch-fr&language=fr"});
        QCOMPARE(reply.status, 200);
        QCOMPARE(jsonOf(reply.body)["user"].toObject()["language"].toObject()["code"].toString(),
                 QString("en"));
    }

    // A new chat and its continuation, with the bodies the watch sends.
    void chatAndContinuation() {
        const Reply first = chat("/api/chats", newChatBody("what is 6 * 7"), token);
        QCOMPARE(first.status, 200);
        QVERIFY(first.complete);
        QVERIFY(first.contentType.startsWith("text/event-stream"));
        const auto events = eventsOf(first.body);
        // These two events have to come before any content.
        QCOMPARE(names(events).mid(0, 2), (QStringList{"chat_id", "title"}));
        QCOMPARE(names(events).last(), QString("message_id"));
        // How many content events the answer is cut into is not fixed, so their texts are joined
        // before comparing.
        QString text;
        for (const auto& event : events)
            if (event.first == "content")
                text += event.second.toString();
        QCOMPARE(text, QString("6 * 7 = 42"));
        const qint64 chatId = valueOf(events, "chat_id").toInteger();
        const qint64 firstMessage = valueOf(events, "message_id").toInteger();

        const Reply second = chat("/api/message", continueBody(chatId, "echo again"), token);
        QCOMPARE(second.status, 200);
        const auto more = eventsOf(second.body);
        // The client named the chat itself, so the continuation does not announce the id again.
        QVERIFY(!names(more).contains("chat_id"));
        QCOMPARE(names(more).last(), QString("message_id"));
        // Message ids grow, so the later answer has the higher one.
        QVERIFY(valueOf(more, "message_id").toInteger() > firstMessage);

        // Someone else's chat is not found.
        const QByteArray other = registerDevice("watch-other");
        // The reply is the same 404 as for a chat that does not exist, so it does not reveal that
        // the id is in use.
        QCOMPARE(chat("/api/message", continueBody(chatId, "hi"), other).status, 404);
    }

    // A drawing prompt streams the image events; the picture's address is on this service,
    // answers without a token (the watch sends none with it) with a PNG that decodes, and
    // names nothing else.
    void drawingPromptServesItsPicture() {
        const Reply answer =
            chat("/api/chats", newChatBody("Draw a picture of a lighthouse at night"), token);
        QCOMPARE(answer.status, 200);
        const auto events = eventsOf(answer.body);
        // mid(2) skips chat_id and title. The list is compared whole, so a drawing answer has no
        // content event at all.
        QCOMPARE(names(events).mid(2), (QStringList{"image_generate_start", "image_generate_end",
                                                    "finish_reason", "message_id"}));
        const QUrl address(valueOf(events, "image_generate_end").toString());
        QCOMPARE(address.scheme(), QString("http"));
        QCOMPARE(address.host(), QString("127.0.0.1"));
        // The test service's port is not a fixed one, so the address has to be built from the port
        // it really listens on.
        QCOMPARE(address.port(), int(port()));
        QVERIFY2(QRegularExpression(R"(^/api/pictures/[0-9a-f]{32}\.png$)")
                     .match(address.path())
                     .hasMatch(),
                 qPrintable(address.path()));

        const Reply picture = exchange(port(), {"GET", address.path().toStdString()});
        QCOMPARE(picture.status, 200);
        QCOMPARE(picture.contentType, QByteArray("image/png"));
        const QImage image = QImage::fromData(picture.body, "PNG");
        // Data that does not decode gives a null image of size 0 by 0, so this check covers the
        // decoding too.
        QCOMPARE(image.size(), QSize(256, 256));
        // A drawing, not one colour: the night sky above, the sea below.
        QVERIFY(image.pixelColor(10, 10) != image.pixelColor(10, 240));

        // The first path has the right form, 32 hexadecimal digits and .png, but names no picture.
        // The second has an encoded slash, and decoding it must not lead out of the pictures to
        // the database file.
        for (const std::string path : {"/api/pictures/0123456789abcdef0123456789abcdef.png",
                                       "/api/pictures/..%2Fservice.sqlite3"})
            QCOMPARE(exchange(port(), {"GET", path}).status, 404);
    }

    // LF line ends only, one JSON object with one member per data line, blank line between.
    void streamWireFormat() {
        const Reply reply = chat("/api/chats", newChatBody("think about 2+2"), token);
        QVERIFY(!reply.body.contains('\r'));
        QVERIFY(reply.body.endsWith("\n\n"));
        // Without the two line ends at the close, splitting gives data lines at even places and
        // blank lines at odd ones: "data: {a}", "", "data: {b}". The check above makes sure that
        // the two characters dropped are line ends.
        const QList<QByteArray> blocks = reply.body.chopped(2).split('\n');
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            if (i % 2) {
                QVERIFY(blocks[i].isEmpty());
                continue;
            }
            QVERIFY(blocks[i].startsWith("data: {"));
            // mid(6) drops the six characters of "data: ", so the JSON starts at its brace.
            QCOMPARE(jsonOf(blocks[i].mid(6)).size(), 1);
        }
    }

    void budgetCutsWithLengthReason() {
        const Reply reply = chat("/api/chats", newChatBody("count to 100", "3"), token);
        const auto events = eventsOf(reply.body);
        // The reason tells the client that the budget ended the answer and that the text is not
        // complete.
        QCOMPARE(valueOf(events, "finish_reason").toString(), QString("length"));
        QCOMPARE(names(events).count("content"), 3);
    }

    void concurrentStreamsDoNotMix() {
        // Declared before the service that is given its address. Locals are destroyed in reverse
        // order, so the responder outlives the service.
        service::OfflineResponder paced(200);
        RunningService other(&paced);
        const QByteArray auth = registerAt(other.http.port(), "many");
        // Declared after the service on purpose. A future from std::async waits for its thread
        // when destroyed, so even if a check fails and returns early, the requests end before the
        // service does.
        std::vector<std::future<Reply>> replies;
        for (int i = 0; i < 8; ++i)
            replies.push_back(std::async(std::launch::async, [&, i] {
                // i is captured by value because the loop changes it while the threads run; the
                // rest is captured by reference and stays alive until the futures are done.
                return exchange(
                    other.http.port(),
                    {"POST", "/api/chats", multipart,
                     newChatBody("echo stream " + QByteArray::number(i) + " a b c d e f"), auth});
            }));
        QSet<qint64> chats;
        for (int i = 0; i < 8; ++i) {
            // Taken by index and not by arrival, so reply i has to be the answer to prompt i.
            const Reply reply = replies[i].get();
            QCOMPARE(reply.status, 200);
            const auto events = eventsOf(reply.body);
            QString text;
            for (const auto& event : events)
                if (event.first == "content")
                    text += event.second.toString();
            // The responder repeats the prompt without its first word: "echo stream 3 a b c d e f"
            // gives "stream 3 a b c d e f". A piece from another stream would change the digit or
            // the order.
            QCOMPARE(text, QString("stream %1 a b c d e f").arg(i));
            chats.insert(valueOf(events, "chat_id").toInteger());
        }
        // A set drops repeats, so eight entries mean eight different chats; replies without a
        // chat_id would all fall together as 0.
        QCOMPARE(chats.size(), 8);
    }

    // With two connection threads, two clients that leave mid-stream must not keep them:
    // a third request is served although the abandoned answers would run for minutes.
    void leavingClientsFreeTheirThreads() {
        service::OfflineResponder slow(5);
        RunningService small(&slow, nullptr, 2);
        const QByteArray auth = registerAt(small.http.port(), "leaver");
        for (int i = 0; i < 2; ++i) {
            const Reply left =
                exchange(small.http.port(),
                         {"POST", "/api/chats", multipart, newChatBody("count to 1000"), auth, 40});
            // Status 200 with an incomplete body shows that the answer had begun streaming when
            // the client left at 40.
            QCOMPARE(left.status, 200);
            QVERIFY(!left.complete);
        }
        // Both threads had an answer to stream, so this request gets its reply only once at least
        // one of them has noticed that its client is gone.
        const Reply served = exchange(small.http.port(), {"GET", "/api/v1/parlova/settings"});
        QCOMPARE(served.status, 200);
    }

    // A service that stops mid-answer ends the stream broken, so the client can tell the answer
    // is not whole; it never sends the clean end of an answer it did not finish.
    void stoppingServiceBreaksOpenAnswers() {
        service::OfflineResponder slow(5);
        RunningService stopped(&slow);
        const quint16 at = stopped.http.port();
        const QByteArray auth = registerAt(at, "stopper");
        // The request runs on its own thread, because this one has to stop the service while the
        // answer is still open.
        std::future<Reply> answer = std::async(std::launch::async, [&] {
            return exchange(at,
                            {"POST", "/api/chats", multipart, newChatBody("count to 2000"), auth});
        });
        // The prompt is stored before its answer streams.
        QTRY_VERIFY_WITH_TIMEOUT(!stopped.store.recentMessages(1, 1).isEmpty(), 20000);
        stopped.http.stop();
        // Waits until the client has seen its connection end, so the reply holds what arrived up
        // to the stop.
        const Reply cut = answer.get();
        QCOMPARE(cut.status, 200);
        QVERIFY(!cut.complete);
        // message_id is the last event of a finished answer, so a client could take its presence
        // for a whole one.
        QVERIFY(!names(eventsOf(cut.body)).contains("message_id"));
    }

    // A second service must not share a port: the kernel would split the clients between
    // two databases.
    void takenPortIsRefused_data() {
        QTest::addColumn<bool>("byService");
        QTest::newRow("by another service") << true;
        QTest::newRow("by a plain listener") << false;
    }
    void takenPortIsRefused() {
        QFETCH(bool, byService);
        quint16 taken = port();
        // Opened in both rows so that the close at the end fits both; it is bound and listening
        // just in the row with the plain listener.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (!byService) {
            // The port is left at 0, so the kernel picks a free one at bind(), and getsockname()
            // below reads back which it was.
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
            QCOMPARE(::listen(listener, 1), 0);
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
            taken = ntohs(address.sin_port);
        }
        // Kept in memory, so the refused service leaves no database file behind.
        service::Store store(":memory:");
        const service::Documents documents({}, std::nullopt);
        service::OfflineResponder offline(0);
        service::HttpService second(store, documents, offline, nullptr, 2);
        QVERIFY(!second.bind(taken));
        ::close(listener);
    }

    void takenPortEndsTheProgramNamingIt() {
        QProcess program;
        program.start(PARLOVA_SERVICE_PROGRAM,
                      {"--port", QString::number(port()), "--db", ":memory:"});
        QVERIFY(program.waitForFinished(20000));
        // A normal exit with code 1 separates a deliberate refusal from a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString error = QString::fromUtf8(program.readAllStandardError());
        // The space after the number keeps a longer number from matching: "port 5000 " is not
        // found in "port 50001 ".
        QVERIFY2(error.contains(QString("port %1 ").arg(port())), qPrintable(error));
        QVERIFY2(error.contains("taken"), qPrintable(error));
    }

    // Without the local model engine the program says why in one line and serves with the
    // offline responder.
    void missingEngineFallsBackToTheOfflineResponder() {
        // An empty folder given as the engine's place, so the engine is missing here whatever this
        // machine has installed.
        QTemporaryDir nothingInstalled;
        const quint16 free = testsupport::freePort();
        QProcess program;
        program.start(PARLOVA_SERVICE_PROGRAM, {"--port", QString::number(free), "--db",
                                                ":memory:", "--engine", nothingInstalled.path()});
        // Runs on every way out of the function, including the early return of a failed check, so
        // that no program is left running. It is declared after the process and so runs while that
        // object still exists.
        const auto stop = qScopeGuard([&] {
            program.terminate();
            program.waitForFinished(20000);
        });
        QString error;
        // Reading empties the process's buffer, so each try adds what is new to error; a line that
        // arrives in two pieces is still found. The line end in the pattern makes the wait last
        // until the line is whole.
        QTRY_VERIFY_WITH_TIMEOUT((error += QString::fromUtf8(program.readAllStandardError()))
                                     .contains("answering with the offline responder\n"),
                                 20000);
        const QString expected = "parlova-service: the model engine is not installed (no " +
                                 nothingInstalled.path() +
                                 "/bin/transformers); answering with the offline responder";
        QVERIFY2(error.contains(expected), qPrintable(error));
        // The message alone does not prove that the port is open yet, so this waits until the
        // program answers.
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::answersOnLoopback(free), 20000);
    }

    // The settings say where recordings are transcribed: a transcription server of the
    // user's is not this machine (with the engine, see tst_service_engine).
    void settingsSayWhetherTranscriptionStaysOnTheMachine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("transcription");
        QTest::newRow("offline responder, no transcription")
            << QStringList{"--offline-responder"} << false;
        // The test reads the settings and sends no recording, so it does not need a transcription
        // server at this address.
        QTest::newRow("transcription server")
            << QStringList{"--offline-responder", "--transcribe-upstream",
                           "http://127.0.0.1:9/v1/audio/transcriptions"}
            << true;
    }
    // The two settings are separate: transcription says whether it is offered at all,
    // transcription_on_device whether it happens on this machine.
    void settingsSayWhetherTranscriptionStaysOnTheMachine() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, transcription);
        const quint16 free = testsupport::freePort();
        QProcess program;
        program.start(PARLOVA_SERVICE_PROGRAM,
                      QStringList{"--port", QString::number(free), "--db", ":memory:"} + arguments);
        const auto stop = qScopeGuard([&] {
            program.terminate();
            program.waitForFinished(20000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::answersOnLoopback(free), 20000);
        const Reply settings = exchange(free, {"GET", "/api/v1/parlova/settings"});
        QCOMPARE(settings.status, 200);
        const QJsonObject list = jsonOf(settings.body).value("list").toObject();
        // Compared as JSON values, because a missing key is Undefined and differs from false.
        // toBool() would make the two look the same.
        QCOMPARE(list.value("transcription"), QJsonValue(transcription));
        QCOMPARE(list.value("transcription_on_device"), QJsonValue(false));
    }

    // Without --db the database goes to the service's own data folder. It holds users and
    // token hashes: the folder is 0700 and the file 0600 whatever the umask, and both are
    // tightened when an older version left them open.
    void defaultDatabaseIsPrivate_data() {
        QTest::addColumn<bool>("leftOpen");
        QTest::newRow("made new") << false;
        QTest::newRow("left open by an older version") << true;
    }
    void defaultDatabaseIsPrivate() {
        QFETCH(bool, leftOpen);
        QTemporaryDir home;
        // The path follows XDG_DATA_HOME, which is set for the program below, so the user's real
        // data folder is not touched.
        const QString folder = home.filePath("data/parlova-service");
        const QString database = folder + "/service.sqlite3";
        if (leftOpen) {
            QVERIFY(QDir().mkpath(folder));
            QFile older(database);
            QVERIFY(older.open(QIODevice::WriteOnly)); // empty: a valid, empty database
            older.close();
            // Set explicitly, because the mode at creation depends on the umask of whoever runs
            // the tests.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
            QVERIFY(::chmod(QFile::encodeName(database).constData(), 0644) == 0);
        }
        // With 022 a plain creation gives 0777 & ~022 = 0755 for a folder and 0666 & ~022 = 0644
        // for a file. The 0700 and 0600 expected below therefore have to come from the program
        // itself. The call returns the old mask.
        const mode_t mask = ::umask(022); // the program inherits it
        // The mask belongs to the whole test process, so it is put back on every way out, or later
        // tests would create their files with it.
        const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Changed in a copy of the environment that goes to the child process; the tests' own
        // environment stays as it is.
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        program.setProcessEnvironment(environment);
        // The port is taken, so the program ends right after opening its database.
        program.start(PARLOVA_SERVICE_PROGRAM, {"--port", QString::number(port())});
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 1);
        const QString error = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(error.contains("taken"), qPrintable(error));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        // 07777 cuts off the bits for the file type and keeps the permissions along with setuid,
        // setgid and sticky, so an extra bit would fail the check too.
        QCOMPARE(int(info.st_mode & 07777), 0700);
        QCOMPARE(::stat(QFile::encodeName(database).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0600);
    }

    // A request too large to read is refused from what its head shows, at once and not at a
    // time limit (these are a minute here), and its connection is closed; others are served.
    void oversizedRequestsAreRefusedAtOnce_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("logged");
        // Ends in the middle of the Content-Length header; each row adds its number and the blank
        // line. No body byte is sent in these rows, so the refusal can rest on nothing but the
        // announced length.
        const QByteArray chats = "POST /api/chats HTTP/1.1\r\nHost: a\r\nContent-Length: ";
        const QByteArray settings = "GET /api/v1/parlova/settings HTTP/1.1\r\nHost: a\r\n";
        // A single header with a value of 100 * 1024 = 102,400 bytes.
        const QByteArray padding = "X-Padding: " + QByteArray(100 * 1024, 'p');
        QTest::newRow("body of 10 GB announced") << chats + "10000000000\r\n\r\n"
                                                 << 413 << "POST /api/chats 413";
        // The bound is 1,048,576 bytes (1 MiB), so this is the smallest length that has to be
        // refused.
        QTest::newRow("body one byte past the bound") << chats + "1048577\r\n\r\n"
                                                      << 413 << "POST /api/chats 413";
        // Thirty digits, while the largest unsigned 64-bit number has twenty. A length that
        // wrapped around or failed to parse could pass for a small one.
        QTest::newRow("body past 64 bits announced")
            << chats + "123456789012345678901234567890\r\n\r\n"
            << 413 << "POST /api/chats 413";
        // Both requests go out in one write, so the second one's head can already be waiting when
        // the first is answered. The first gets its 200 and the second is refused.
        QTest::newRow("body announced with a kept-alive request before")
            << settings + "\r\n" + chats + "10000000000\r\n\r\n"
            << 413 << "POST /api/chats 413";
        QTest::newRow("head of 100 KiB") << settings + padding + "\r\n\r\n"
                                         << 431 << "GET /api/v1/parlova/settings 431";
        // The blank line that ends a head never comes, so the service has to refuse by the size
        // received so far and cannot wait for the end.
        QTest::newRow("head of 100 KiB, unfinished")
            << settings + padding << 431 << "GET /api/v1/parlova/settings 431";
    }
    void oversizedRequestsAreRefusedAtOnce() {
        QFETCH(QByteArray, sent);
        QFETCH(int, status);
        QFETCH(QString, logged);
        using namespace std::chrono_literals;
        // Counted beforehand because other rows and tests log the same line: four rows here expect
        // "POST /api/chats 413".
        const int linesBefore = countLines(logTime + logged + R"( \d+ ms$)");
        // With limits of 60 s, a connection closed within the 5 s of the loop below cannot have
        // been closed by a time limit.
        RunningService patient(nullptr, nullptr, 4, {}, {60s, 60s, 60s});
        RawConnection connection(patient.http.port());
        QVERIFY(connection.connected());
        QVERIFY(connection.send(sent));
        QElapsedTimer clock;
        clock.start();
        QByteArray received;
        bool open = true;
        while (open && clock.elapsed() < 5000)
            open = connection.readFor(100, received);
        QVERIFY2(!open, "the connection is still open after 5 s");
        const QByteArray refusal = "HTTP/1.1 " + QByteArray::number(status) + ' ';
        // Exactly one refusal. The 200 that comes before it in the kept-alive row does not match
        // this text.
        QCOMPARE(received.count(refusal), 1);
        // Skips the reply to the earlier request, so that the header checks below look at the
        // refusal alone.
        const QByteArray answer = received.mid(received.indexOf(refusal));
        QVERIFY2(answer.contains("\r\nConnection: close\r\n"), answer.constData());
        QVERIFY2(answer.contains("\r\nContent-Type: application/json\r\n"), answer.constData());
        // The body begins four characters after the start of the blank line, that is behind its
        // "\r\n\r\n".
        const QJsonObject error = jsonOf(answer.mid(answer.indexOf("\r\n\r\n") + 4));
        QCOMPARE(error.value("success").toBool(true), false);
        QVERIFY2(error.value("error").toString().contains("too large"), answer.constData());
        QCOMPARE(exchange(patient.http.port(), {"GET", "/api/v1/parlova/settings"}).status, 200);
        // A refused request is logged like any other, and once. In the kept-alive row the 200 of
        // the first request does not match the pattern.
        QCOMPARE(countLines(logTime + logged + R"( \d+ ms$)"), linesBefore + 1);
    }

    // A connection that brings no request, or its head too slowly, is closed at its limit.
    void slowAndIdleConnectionsAreClosed_data() {
        QTest::addColumn<QByteArray>("first");   // sent at once
        QTest::addColumn<QByteArray>("trickle"); // then one byte every 100 ms
        QTest::newRow("idle") << QByteArray() << QByteArray();
        // 28 bytes at one per 100 ms take about 2.8 s. The gaps stay below the 400 ms limit, so
        // the limit has to cover the head as a whole; one that started again with each byte would
        // close at about 3.2 s, too late for the check of 3 s.
        QTest::newRow("slow head") << QByteArray() << QByteArray("GET /api/v1/parlova/settings");
        QTest::newRow("idle after a request")
            << QByteArray("GET /api/v1/parlova/settings HTTP/1.1\r\nHost: a\r\n\r\n")
            << QByteArray();
        // The same for a connection that has been served once already. The trickled head lacks its
        // final blank line, so it would stay unfinished even if all of it were sent.
        QTest::newRow("slow second head")
            << QByteArray("GET /api/v1/parlova/settings HTTP/1.1\r\nHost: a\r\n\r\n")
            << QByteArray("GET /api/v1/parlova/settings HTTP/1.1\r\nHost: a\r\n");
    }
    void slowAndIdleConnectionsAreClosed() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, trickle);
        using namespace std::chrono_literals;
        RunningService strict(nullptr, nullptr, 4, {}, {400ms, 400ms, 400ms});
        RawConnection connection(strict.http.port());
        QVERIFY(connection.connected());
        QVERIFY(connection.send(first));
        QElapsedTimer clock;
        clock.start();
        QByteArray received;
        bool open = true;
        // sent counts the rounds. Once the trickle is used up, or if it was empty, the rounds go
        // on with reading alone until the service closes or 5 s have passed.
        for (qsizetype sent = 0; open && clock.elapsed() < 5000; ++sent) {
            // The result of sending is not checked, because the service may close between two
            // bytes; the read that follows notices it.
            if (sent < trickle.size())
                connection.send(trickle.mid(sent, 1));
            open = connection.readFor(100, received);
        }
        QVERIFY2(!open, "the connection is still open after 5 s");
        QVERIFY(clock.elapsed() < 3000);
        // One 200 for a complete request in first and none for an idle start. The trickled head
        // must not get one.
        QCOMPARE(received.count("HTTP/1.1 200"), first.count("GET "));
    }

    // Slow clients cost a socket each, not a request thread: with more of them than threads,
    // a normal request is still answered.
    void answersWhileSlowClientsHoldConnections() {
        // Four threads against the forty slow clients below, so a thread for each connection would
        // leave none for the normal request.
        RunningService small(nullptr, nullptr, 4);
        const testsupport::SlowClients slow(small.http.port(), 40, std::chrono::milliseconds(500));
        QTest::qWait(1200); // every slow client has sent a few bytes of its head
        httplib::Client client("127.0.0.1", small.http.port());
        // In seconds: a service with no thread left makes the test fail and not hang.
        client.set_read_timeout(10);
        const httplib::Result result = client.Get("/api/v1/parlova/settings");
        // The result is empty when no response came, so this has to be checked before the status
        // is read through it.
        QVERIFY(result);
        QCOMPARE(result->status, 200);
    }

    void oneLogLinePerRequestWithoutTokens() {
        // The token is put into the prompt, so the echoed answer contains it as well as the
        // request, and neither may reach the log.
        const QByteArray echoed = "echo " + token;
        chat("/api/chats", newChatBody(echoed), token);
        // No other test requests this path, so its log line can be counted exactly, while the more
        // common paths below are checked with "at least one".
        exchange(port(), {"GET", "/api/log-check"});
        exchange(port(), {"POST", "/api/users/login", form,
                          "apple_id=&device_id=&email=&password=&token=" + token});
        // A line is written once the response is out, so it may trail the client a little.
        QTRY_COMPARE(countLines(logTime + R"(GET /api/log-check 404 \d+ ms$)"), 1);
        QVERIFY(countLines(logTime + R"(POST /api/chats 200 \d+ ms$)") >= 1);
        QVERIFY(countLines(logTime + R"(POST /api/users/login 200 \d+ ms$)") >= 1);
        // Taken after the last countLines(), which locks the same mutex. The loop then covers the
        // lines of the whole run so far and not just those of this test.
        QMutexLocker lock(&logMutex);
        for (const QString& line : logLines)
            QVERIFY(!line.contains(QString::fromUtf8(token)));
    }

    void scriptedAnswers() {
        QTemporaryDir dir;
        const QString path = dir.filePath("answers.script");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Three answers divided by "---", used up one per chat request in this order. The
        // registration below does not take one. The ids in ${...} are filled in by the service,
        // and the first answer's are compared with its store.
        file.write("event chat_id ${chat_id}\nevent content \"Hel\"\nevent content \"lo\"\n"
                   "event message_id ${message_id}\n"
                   "---\nstatus 503\nraw {\"error\":\"busy\"}\n"
                   "---\ndrop-after 30\npieces 7\nevent content \"this answer breaks off\"\n");
        // Closing writes out what is still buffered, so the script is complete on disk before it
        // is read.
        file.close();
        service::ScriptSource script(path);
        RunningService scripted(nullptr, &script);
        const quint16 at = scripted.http.port();
        const QByteArray auth = registerAt(at, "scripted");

        const Reply first = exchange(at, {"POST", "/api/chats", multipart, newChatBody("x"), auth});
        QCOMPARE(first.status, 200);
        const auto events = eventsOf(first.body);
        const qint64 chatId = valueOf(events, "chat_id").toInteger();
        // The chat is looked up together with the user who owns the token, so this also shows that
        // it was stored for the right user.
        const std::optional<service::ChatRecord> stored =
            scripted.store.chat(chatId, scripted.store.userByToken(QString::fromUtf8(auth))->id);
        QVERIFY(stored);
        const QList<service::MessageRecord> messages = scripted.store.recentMessages(chatId, 5);
        QCOMPARE(messages.last().id, valueOf(events, "message_id").toInteger());
        // The two pieces "Hel" and "lo" are stored as one message, under the id that the stream
        // announced.
        QCOMPARE(messages.last().text, QString("Hello"));

        const Reply second =
            exchange(at, {"POST", "/api/message", multipart, continueBody(chatId, "y"), auth});
        QCOMPARE(second.status, 503);
        // The text behind raw arrives unchanged as the body, with no event stream around it.
        QCOMPARE(second.body, QByteArray("{\"error\":\"busy\"}"));

        const Reply third = exchange(at, {"POST", "/api/chats", multipart, newChatBody("z"), auth});
        QCOMPARE(third.status, 200);
        QVERIFY(!third.complete);
        // The cut falls after 30 bytes: 6 for "data: ", 11 for the brace, the quoted name and the
        // colon, 1 for the opening quote and 12 for "this answer " with its space.
        QCOMPARE(third.body, QByteArray("data: {\"content\":\"this answer "));
    }
};

// Starts a QCoreApplication without a GUI, so no display is needed; QImage works without one. The
// class is declared in a .cpp file, so its moc output has to be included below.
QTEST_GUILESS_MAIN(ServiceHttpTest)
#include "tst_service_http.moc"
