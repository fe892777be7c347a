// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/ChatForm.h"
#include "wire/FormBody.h"
#include "wire/MultipartBody.h"

#include <QJsonArray>
#include <QTest>

using namespace service;

namespace {

// Checks how request bodies are read: URL-encoded forms, multipart forms, and the chat fields
// taken out of a multipart form. The rows assemble multipart bodies from part() and closing()
// around this one boundary, which the content type below repeats so that the parser can find the
// parts. The chat tests send their bodies through parseMultipartBody first and hand the form to
// readChatForm, so faults in the framing belong to the multipart tests and faults in field values
// to the chat tests.
const QByteArray boundary = "0F4B9E2C-7A51-4C3D-9B1E-5D6A7C8B9E0F";
// Has to stay below `boundary`: constants in one file are initialised in order, and this one is
// built from the other.
const QByteArray contentType = "multipart/form-data; boundary=" + boundary;

// A part as the watch writes it: value and CRLF, or for a Boolean of a continued chat
// only the headers.
QByteArray part(const QByteArray& name, const QByteArray& value, bool headersOnly = false) {
    QByteArray out =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    // With a value the bytes run "\r\n\r\n12\r\n--" and the boundary; with headers only they run
    // "\r\n\r\n--" and the boundary. The line break before the next boundary is then the one that
    // ended the headers.
    if (!headersOnly)
        out += value + "\r\n";
    return out;
}
QByteArray closing() {
    // The two dashes after the boundary mark the end of the form. The "truncated" row leaves this
    // out.
    return "--" + boundary + "--\r\n";
}

} // namespace

// Each test calls the parsers on bytes built in its own rows, with no server and no shared state.
class ServiceWireTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formBody_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // %2F and %3D decode to "/" and "=", and the decoded "=" must not be taken for another
        // separator. The empty fields beside the token are legal.
        QTest::newRow("token login")
            << QByteArray("apple_id=&device_id=&email=&password=&token=ab%2Fc%3D") << true
            << "token"
            << "ab/c=";
        QTest::newRow("empty value is present")
            << QByteArray("device_id=&token=x") << true << "device_id"
            << "";
        // "+" stands for a space and %C3%BC for the two bytes of "ü", so escapes have to be joined
        // as bytes before they are read as UTF-8.
        QTest::newRow("utf-8 and plus") << QByteArray("language=t%C3%BCrk+%C3%A7e") << true
                                        << "language" << QString::fromUtf8("türk çe");
        QTest::newRow("bad escape") << QByteArray("token=%ZZ") << false << ""
                                    << "";
        QTest::newRow("cut escape") << QByteArray("token=%4") << false << ""
                                    << "";
        // Both escapes are well formed; it is the decoded bytes that are not valid UTF-8.
        QTest::newRow("not utf-8") << QByteArray("token=%FF%FE") << false << ""
                                   << "";
        // A repeated name is refused, so neither value is silently preferred.
        QTest::newRow("twice") << QByteArray("token=a&token=b") << false << ""
                               << "";
        QTest::newRow("no name") << QByteArray("=a") << false << ""
                                 << "";
    }
    void formBody() {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const FormFields fields = parseFormBody(body);
        QCOMPARE(fields.ok(), ok);
        // Comparing with an optional tells a present but empty value from a missing field. On
        // failure even fields read before the fault must be gone, such as the first token in the
        // "twice" row.
        if (ok)
            QCOMPARE(fields.value(key), std::optional<QString>(value));
        else
            QVERIFY(fields.values.isEmpty());
    }

    // The continued chat's Boolean parts end right after their headers; every field
    // around them must still come out whole, wherever the Boolean sits.
    void multipartAsTheWatchWritesIt_data() {
        QTest::addColumn<QByteArray>("body");
        // The message contains a line break of its own, which must stay in the content because no
        // boundary follows it.
        QTest::newRow("boolean in the middle") << part("chat", "12") +
                                                      part("thinking_title_stop", {}, true) +
                                                      part("message", "hello\r\nworld") + closing();
        // Here the part without a value runs straight into the closing boundary.
        QTest::newRow("boolean last") << part("chat", "12") + part("message", "hello\r\nworld") +
                                             part("thinking_summary_stop", {}, true) + closing();
        QTest::newRow("new chat, booleans as text")
            << part("chat", "12") + part("thinking_title_stop", "false") +
                   part("message", "hello\r\nworld") + closing();
    }
    void multipartAsTheWatchWritesIt() {
        QFETCH(QByteArray, body);
        const MultipartForm form = parseMultipartBody(contentType, body);
        QVERIFY2(form.ok(), qPrintable(form.error));
        // The Boolean counts as a part even when it has no value.
        QCOMPARE(form.parts.size(), 3);
        QVERIFY(form.field("chat"));
        QCOMPARE(form.field("chat")->content, QByteArray("12"));
        QCOMPARE(form.field("message")->content, QByteArray("hello\r\nworld"));
    }

    void multipartKeepsBinaryFiles() {
        // The length is given because the data starts with a zero byte, which would end a C string
        // at once. The "\r\n--x" in the middle begins like a boundary line but is not one, so it
        // must be kept as data.
        const QByteArray bytes("\x00\x01\r\n--x\xff", 8);
        const QByteArray body = part("message", "hi") + "--" + boundary +
                                "\r\nContent-Disposition: form-data; name=\"file\"; "
                                "filename=\"a.bin\"\r\nContent-Type: application/octet-stream"
                                "\r\n\r\n" +
                                bytes + "\r\n" + closing();
        const MultipartForm form = parseMultipartBody(contentType, body);
        QVERIFY2(form.ok(), qPrintable(form.error));
        QCOMPARE(form.parts.size(), 2);
        QCOMPARE(form.parts[1].fileName, QString("a.bin"));
        QCOMPARE(form.parts[1].content, bytes);
        QVERIFY(!form.field("file")); // a file is not a field
    }

    void malformedMultipart_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not multipart") << QByteArray("application/json") << QByteArray("{}");
        QTest::newRow("no boundary")
            << QByteArray("multipart/form-data") << part("a", "b") + closing();
        // The one part is complete, but without the closing boundary nobody can tell whether more
        // was to come, so the whole form is refused.
        QTest::newRow("truncated") << contentType << part("message", "hi");
        // The body is well formed, but its boundary is not the one the header names.
        QTest::newRow("other boundary")
            << QByteArray("multipart/form-data; boundary=zzz") << part("message", "hi") + closing();
        QTest::newRow("part without name")
            << contentType
            << "--" + boundary + "\r\nContent-Type: text/plain\r\n\r\nx\r\n" + closing();
        QTest::newRow("garbage") << contentType << QByteArray("\x01\x02 nothing like a form");
    }
    void malformedMultipart() {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        const MultipartForm form = parseMultipartBody(type, body);
        QVERIFY(!form.ok());
        // A refused body must not leave behind the parts that were read before the fault.
        QVERIFY(form.parts.isEmpty());
    }

    void chatRequest_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("continuing");
        // Holds the name of the field at fault, which the error text has to mention.
        QTest::addColumn<QString>("error"); // empty: accepted
        // "false" is accepted as a Boolean here, while "yes" in a later row is not. No chat is
        // needed, as this is not a continued one.
        QTest::newRow("new chat as sent")
            << part("max_token", "250") + part("message", "hi") + part("thinking", "0") +
                   part("search", "0") + part("thinking_title_stop", "false") + closing()
            << false << "";
        QTest::newRow("continue as sent") << part("chat", "7") + part("message", "hi") +
                                                 part("thinking_title_stop", {}, true) + closing()
                                          << true << "";
        QTest::newRow("message missing")
            << part("max_token", "250") + closing() << false << "message";
        // An empty message is refused just like a missing one.
        QTest::newRow("message empty") << part("message", "") + closing() << false << "message";
        // The same body would pass for a new chat; only `continuing` makes the chat field
        // required.
        QTest::newRow("chat missing") << part("message", "hi") + closing() << true << "chat";
        QTest::newRow("chat not a number")
            << part("chat", "x7") + part("message", "hi") + closing() << true << "chat";
        QTest::newRow("max_token zero")
            << part("max_token", "0") + part("message", "hi") + closing() << false << "max_token";
        QTest::newRow("boolean word")
            << part("message", "hi") + part("thinking_title_stop", "yes") + closing() << false
            << "thinking_title_stop";
        // The multipart parser passes content on as bytes, so this form parses and the encoding is
        // refused when the fields are read.
        QTest::newRow("message not utf-8")
            << part("message", "\xff\xfe") + closing() << false << "message";
        QTest::newRow("questions not json")
            << part("message", "hi") + part("questions", "{x") + closing() << false << "questions";
    }
    void chatRequest() {
        QFETCH(QByteArray, body);
        QFETCH(bool, continuing);
        QFETCH(QString, error);
        const MultipartForm form = parseMultipartBody(contentType, body);
        // Makes sure the framing is good, so that an error further down comes from readChatForm.
        QVERIFY2(form.ok(), qPrintable(form.error));
        const ChatFormResult result = readChatForm(form, continuing);
        QCOMPARE(result.request.has_value(), error.isEmpty());
        if (error.isEmpty())
            QCOMPARE(result.request->message, QString("hi"));
        else
            QVERIFY2(result.error.contains(error), qPrintable(result.error));
    }

    void chatRequestReadsItsFields() {
        const QByteArray body =
            part("message", "think") + part("max_token", "12") + part("thinking", "1") +
            part("search", "1") + part("assistant", "earlier") + part("source_title", "Sources;") +
            part("questions", R"({"question":{"Units?":["Metric"]}})") + closing();
        const ChatFormResult result = readChatForm(parseMultipartBody(contentType, body), false);
        // Checked first because the lines below reach into the optional.
        QVERIFY(result.request);
        QCOMPARE(result.request->maxToken, std::optional<qint64>(12));
        QVERIFY(result.request->thinking);
        QVERIFY(result.request->search);
        QCOMPARE(result.request->assistant, QString("earlier"));
        QCOMPARE(result.request->sourceTitle, QString("Sources;"));
        // A missing level yields an empty or undefined JSON value, so a wrong structure ends in a
        // failed comparison and not in a crash.
        QCOMPARE(result.request->questions.value("question")
                     .toObject()
                     .value("Units?")
                     .toArray()
                     .first()
                     .toString(),
                 QString("Metric"));
    }
};

QTEST_GUILESS_MAIN(ServiceWireTest)
#include "tst_service_wire.moc"
