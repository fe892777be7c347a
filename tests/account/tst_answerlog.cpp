// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/AnswerLog.h"

#include <QTest>

using account::answerLogLine;
using account::redactSecrets;

// Pins down how account::redactSecrets and account::answerLogLine turn a service answer into a
// line fit for the log. Each test is a pair: the _data function fills a table and the function of
// the same name runs once for each row. The first two tables cover the text-level redaction, what
// is replaced and what must stay as it is, and the third covers the whole log line from raw bytes,
// including bodies that cannot be decoded.
class TestAnswerLog : public QObject {
    Q_OBJECT
private slots:
    void hidesSecrets_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The constant brings its own quotes, which is why the expected texts put it straight
        // after the colon. It replaces a whole value of whatever type, so the quotes of a string
        // value go with it.
        const QString hidden = account::redactedTokenValue;

        QTest::newRow("compact, in the middle")
            << "{\"success\":true,\"token\":\"s3cr3t\",\"user\":{\"id\":1}}"
            << "{\"success\":true,\"token\":" + hidden + ",\"user\":{\"id\":1}}";
        QTest::newRow("first") << "{\"token\":\"s3cr3t\",\"success\":true}"
                               << "{\"token\":" + hidden + ",\"success\":true}";
        QTest::newRow("last") << "{\"success\":true,\"token\":\"s3cr3t\"}"
                              << "{\"success\":true,\"token\":" + hidden + "}";
        // White space around the value must survive exactly: only the value is exchanged, and the
        // rest of the answer is not laid out anew.
        QTest::newRow("spaces, tabs and new lines")
            << "{\n\t\"token\" \r\n :\t \"s3cr3t\" ,\n \"a\": 1 }"
            << "{\n\t\"token\" \r\n :\t " + hidden + " ,\n \"a\": 1 }";
        QTest::newRow("escaped key") << "{\"\\u0074oken\":\"s3cr3t\"}"
                                     << "{\"\\u0074oken\":" + hidden + "}";
        // The value holds escaped quotes and backslashes; ending it at the first quote character
        // would leave the rest of the secret in the line.
        QTest::newRow("escapes in the value")
            << "{\"token\":\"a\\\"b\\\\\\\"c\\/d\\u0041\",\"n\":2}"
            << "{\"token\":" + hidden + ",\"n\":2}";
        // The first value contains braces and something that looks like a token key. Counting
        // braces or searching for the key inside strings would go wrong here.
        QTest::newRow("braces and quotes inside other strings")
            << "{\"a\":\"}{\\\"token\\\":\",\"token\":\"s3cr3t\"}"
            << "{\"a\":\"}{\\\"token\\\":\",\"token\":" + hidden + "}";
        // A token is hidden only as a key of the outermost object; those deeper down, in objects
        // or lists, stay readable.
        QTest::newRow("nested token left alone, outer hidden")
            << "{\"user\":{\"token\":\"inner\",\"list\":[{\"token\":\"deep\"}]},\"token\":"
               "\"s3cr3t\"}"
            << "{\"user\":{\"token\":\"inner\",\"list\":[{\"token\":\"deep\"}]},\"token\":" +
                   hidden + "}";
        QTest::newRow("number value") << "{\"token\":12345,\"a\":1}"
                                      << "{\"token\":" + hidden + ",\"a\":1}";
        // The closing brace inside the string "}" must not end the object, or part of the value
        // would remain.
        QTest::newRow("object value") << "{\"token\":{\"v\":\"s3cr3t\",\"w\":[1,\"}\"]},\"a\":1}"
                                      << "{\"token\":" + hidden + ",\"a\":1}";
        QTest::newRow("null value") << "{\"token\":null}"
                                    << "{\"token\":" + hidden + "}";
        QTest::newRow("every duplicate") << "{\"token\":\"one\",\"token\":\"two\"}"
                                         << "{\"token\":" + hidden + ",\"token\":" + hidden + "}";
        // A truncated answer still hides what has arrived of the value, and no closing quote or
        // brace is made up for it.
        QTest::newRow("cut off inside the value") << "{\"success\":true,\"token\":\"s3cr"
                                                  << "{\"success\":true,\"token\":" + hidden;
        // Even with nothing after the colon the marker is written.
        QTest::newRow("cut off after the colon") << "{\"token\":"
                                                 << "{\"token\":" + hidden;
        QTest::newRow("non-ASCII value") << "{\"token\":\"çğı✓\"}"
                                         << "{\"token\":" + hidden + "}";
        QTest::newRow("leading white space") << "  {\"token\":\"s3cr3t\"}"
                                             << "  {\"token\":" + hidden + "}";

        // The device identifier alone signs a device in: wherever an answer holds one, the
        // line shows its fingerprint instead; what is not a whole text is hidden like a token.
        const QString shown = "\"sha256:c65a34a5\""; // of "dev-7"

        // Unlike a token, a device identifier is replaced at any depth, as this row and the list
        // below show.
        QTest::newRow("in the user record")
            << "{\"success\":true,\"token\":\"t\",\"user\":{\"id\":1,\"device_id\":\"dev-7\"}}"
            << "{\"success\":true,\"token\":" + hidden +
                   ",\"user\":{\"id\":1,\"device_id\":" + shown + "}}";
        QTest::newRow("top level") << "{\"device_id\":\"dev-7\",\"a\":1}"
                                   << "{\"device_id\":" + shown + ",\"a\":1}";
        QTest::newRow("deep in a list") << "{\"users\":[{\"device_id\" : \"dev-7\"}]}"
                                        << "{\"users\":[{\"device_id\" : " + shown + "}]}";
        QTest::newRow("escaped key and value") << "{\"user\":{\"device\\u005fid\":\"dev\\u002d7\"}}"
                                               << "{\"user\":{\"device\\u005fid\":" + shown + "}}";
        // A fingerprint of half an identifier would match nothing, so the cut-off value gets the
        // token's marker.
        QTest::newRow("cut off inside the value") << "{\"user\":{\"device_id\":\"dev-"
                                                  << "{\"user\":{\"device_id\":" + hidden;
        QTest::newRow("number value") << "{\"user\":{\"device_id\":7,\"id\":1}}"
                                      << "{\"user\":{\"device_id\":" + hidden + ",\"id\":1}}";
    }
    void hidesSecrets() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(redactSecrets(text), expected);
    }

    // No expected column: each text must come back unchanged, so the input serves as the
    // expectation.
    void leavesTextsWithoutATopLevelToken_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("token as a value") << "{\"name\":\"token\",\"token_type\":\"x\"}";
        QTest::newRow("device_id as a value") << "{\"name\":\"device_id\"}";
        // Keys must match exactly and in the same case; a longer name containing "token" does not
        // count.
        QTest::newRow("similar keys") << "{\"tokens\":\"a\",\"my_token\":\"b\",\"Token\":\"c\"}";
        // The object sits inside an array, so its token is not at the top level and stays.
        QTest::newRow("top-level array") << "[{\"token\":\"a\"}]";
        // Text that is not a JSON object passes through, even where it mentions a token.
        QTest::newRow("not JSON") << "token: abc";
        QTest::newRow("html page") << "<html><body>token=abc</body></html>";
        QTest::newRow("empty") << "";
        QTest::newRow("only nested") << "{\"user\":{\"token\":\"a\"}}";
    }
    void leavesTextsWithoutATopLevelToken() {
        QFETCH(QString, text);
        QCOMPARE(redactSecrets(text), text);
    }

    void logLineDependsOnTheBody_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        const QString unreadable =
            QString::fromUtf8("Response verisi alınamadı veya decode edilemedi.");
        // Shows that the log line goes through the redaction. The marker is spelled out here, so a
        // change of the constant fails this row while the first table would follow it.
        QTest::newRow("json") << QByteArray("{\"success\":false,\"token\":\"t\"}")
                              << QString(
                                     "Ham Response: {\"success\":false,\"token\":\"<redacted>\"}");
        QTest::newRow("plain text") << QByteArray("Bad Gateway") << "Ham Response: Bad Gateway";
        QTest::newRow("UTF-8 text")
            << QByteArray("hata: ı") << QString::fromUtf8("Ham Response: hata: ı");
        // An empty body gives the same message as one that cannot be decoded.
        QTest::newRow("empty body") << QByteArray() << unreadable;
        // A single invalid byte rejects the whole body, so no part of it, the token included,
        // reaches the line.
        QTest::newRow("invalid byte") << QByteArray("{\"token\":\"\xff\"}") << unreadable;
        // These two bytes are a longer-than-needed spelling of "/", which strict UTF-8 forbids.
        QTest::newRow("overlong encoding") << QByteArray("\xc0\xaf") << unreadable;
        // Three bytes that would stand for U+D800, half of a surrogate pair and not a character of
        // its own in UTF-8.
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << unreadable;
        // The last byte opens a two-byte sequence that never ends; the readable "ok " before it is
        // dropped as well.
        QTest::newRow("cut-off sequence") << QByteArray("ok \xc4") << unreadable;
    }
    void logLineDependsOnTheBody() {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QCOMPARE(answerLogLine(body), expected);
    }
};

// Runs the tests without a graphical application, so no display is needed. The moc include after
// it is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAnswerLog)
#include "tst_answerlog.moc"
