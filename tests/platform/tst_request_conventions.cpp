// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptedHttpServer.h"
#include "account/AccountRecords.h"
#include "platform/DecodedRequest.h"
#include "platform/Endpoints.h"

#include <QTest>

using platform::FormFields;

// Makes the type known to Qt's metatype system, so that formEncoding can keep it in a test table
// column and read it back with QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(FormFields)

namespace {

// The smallest record the decoding templates accept: one required string, read by a static
// fromJson. A name of the wrong type, as in {"name":1}, gives nullopt.
struct Probe {
    QString name;
    static std::optional<Probe> fromJson(const QJsonValue& value) {
        Probe r;
        platform::json::FieldReader f(value);
        f.required(QLatin1StringView("name"), r.name);
        // The result of required() is not looked at; finish() settles whether there is a record or
        // nullopt, so it has to come after the last field.
        return f.finish(r);
    }
};

} // namespace

// Pins the wire format of the requests. The first tests compare encoded bodies and URLs without
// any network; the last two send real requests to a scripted server, or to a bad address, and look
// at what the callback receives. Rows come from the slot with the same name plus _data.
class TestRequestConventions : public QObject {
    Q_OBJECT
private slots:
    void formEncoding_data() {
        QTest::addColumn<FormFields>("fields");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("nothing") << FormFields{} << QByteArray();
        // The keys go in as token, email, apple_id and come out in alphabetical order. An empty
        // value still writes its key and the equals sign.
        QTest::newRow("sorted by key, empty value kept")
            << FormFields{{"token", "T"}, {"email", ""}, {"apple_id", ""}}
            << QByteArray("apple_id=&email=&token=T");
        // Slash and question mark pass through as they are, beyond the letters, digits and -._~
        // that URLs count as unreserved.
        QTest::newRow("kept characters")
            << FormFields{{"k", "AZaz09-._~/?"}} << QByteArray("k=AZaz09-._~/?");
        // A space becomes %20, not the plus sign of browser forms, and a real plus becomes %2B, so
        // the two cannot be confused.
        QTest::newRow("escaped in upper-case hex")
            << FormFields{{"k", "a b+c&d=e%f#g:h@i*j'k\"l"}}
            << QByteArray("k=a%20b%2Bc%26d%3De%25f%23g%3Ah%40i%2Aj%27k%22l");
        // Each UTF-8 byte is escaped by itself: the two letters take two bytes each and the emoji
        // four, which makes eight escapes.
        QTest::newRow("utf-8") << FormFields{{"name", QString::fromUtf8("çé😀")}}
                               << QByteArray("name=%C3%A7%C3%A9%F0%9F%98%80");
        QTest::newRow("line breaks and controls")
            << FormFields{{"a", "x\r\ny\t"}} << QByteArray("a=x%0D%0Ay%09");
        QTest::newRow("keys escaped too")
            << FormFields{{"b key", "1"}, {"a", "2"}} << QByteArray("a=2&b%20key=1");
    }
    void formEncoding() {
        QFETCH(FormFields, fields);
        QFETCH(QByteArray, body);
        QCOMPARE(platform::formEncode(fields), body);
    }

    void requestRecordsEncodeToTheirPresentFields() {
        // A field that was never set is left out, while one set to an empty string is sent as
        // "key=". The next record shows the difference.
        QCOMPARE(platform::formEncode(account::LoginRequest{}.formFields()), QByteArray());
        // The values are given by position, the fifth being the token, so reordering the members
        // of the record would change what is sent here.
        account::LoginRequest byToken{"", "", "", "", "T/k+1"};
        QCOMPARE(platform::formEncode(byToken.formFields()),
                 QByteArray("apple_id=&device_id=&email=&password=&token=T/k%2B1"));
        account::LoginRequest byDevice;
        byDevice.deviceId = "D-1";
        QCOMPARE(platform::formEncode(byDevice.formFields()), QByteArray("device_id=D-1"));
        account::RegisterRequest registration{"", "", "", "dev 9", "pt"};
        QCOMPARE(platform::formEncode(registration.formFields()),
                 QByteArray("apple_id=&device_id=dev%209&email=&language=pt&password="));
    }

    void urlsAreFormedByConcatenation() {
        // The next test expects the built-in addresses, so an override must not outlast its scope.
        platform::ServiceAddressOverride addresses("https://chat.example/api",
                                                   "https://cfg.example");
        QCOMPARE(platform::loginUrl(), QString("https://chat.example/api/users/login"));
        QCOMPARE(platform::registerUrl(), QString("https://chat.example/api/users/register"));
        QCOMPARE(platform::startChatUrl(), QString("https://chat.example/api/chats"));
        QCOMPARE(platform::continueChatUrl(), QString("https://chat.example/api/message"));
        QCOMPARE(platform::settingsUrl(), QString("https://cfg.example/api/v1/parlova/settings"));
        // A second override takes effect while the first is still alive. A base address ending in
        // a slash is not trimmed, so the result has a double slash; addresses should be given
        // without one.
        platform::ServiceAddressOverride slash("https://chat.example/api/", "https://cfg.example/");
        QCOMPARE(platform::loginUrl(), QString("https://chat.example/api//users/login"));
    }

    void builtInAddressesAreTheConfiguredOnes() {
        QCOMPARE(platform::apiBaseUrl(), QString(PARLOVA_TEST_API_BASE_URL));
        QCOMPARE(platform::settingsServiceBaseUrl(), QString(PARLOVA_TEST_SETTINGS_BASE_URL));
    }

    void localizationCodeIsOnePathSegment_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("tail");
        QTest::newRow("en") << "en"
                            << "/localization/en";
        QTest::newRow("pt-BR") << "pt-BR"
                               << "/localization/pt-BR";
        QTest::newRow("zh_Hans") << "zh_Hans"
                                 << "/localization/zh_Hans";
        // An empty code is not refused; the URL just ends in the slash.
        QTest::newRow("empty") << ""
                               << "/localization/";
        // Only the slash is escaped. The dots may stay, because "..%2Fx" is one segment and no
        // longer a step up.
        QTest::newRow("traversal") << "../x"
                                   << "/localization/..%2Fx";
        QTest::newRow("query and fragment") << "en?a=1#f"
                                            << "/localization/en%3Fa%3D1%23f";
        QTest::newRow("space") << "e n"
                               << "/localization/e%20n";
        // Escaping cannot help with a segment made of dots alone, as URL handling resolves it even
        // when written %2E%2E. An empty tail marks the rows where no URL may be returned.
        QTest::newRow("dot segment") << ".."
                                     << "";
        QTest::newRow("single dot") << "."
                                    << "";
    }
    void localizationCodeIsOnePathSegment() {
        QFETCH(QString, code);
        QFETCH(QString, tail);
        platform::ServiceAddressOverride addresses("https://chat.example/api",
                                                   "https://cfg.example");
        const std::optional<QString> url = platform::localizationUrl(code);
        if (tail.isEmpty()) {
            QCOMPARE(url, std::nullopt);
            return;
        }
        // A failed QVERIFY returns from the test, so the optional is not dereferenced when empty.
        QVERIFY(url);
        QCOMPARE(*url, "https://cfg.example/api/v1/parlova" + tail);
        const QUrl parsed(*url);
        QVERIFY(parsed.isValid());
        QCOMPARE(parsed.host(), QString("cfg.example"));
        QVERIFY(parsed.query().isEmpty());
        QVERIFY(parsed.fragment().isEmpty());
        // Parsing the URL and decoding its path has to give the code back unchanged, which shows
        // that nothing in it was read as a query, a fragment or another host.
        QCOMPARE(parsed.path(QUrl::FullyDecoded), "/api/v1/parlova/localization/" + code);
    }

    // The status is handed on beside the decoded record; judging it is the callers' job.
    void decodedAnswersCarryStatusAndRecord_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("200 good") << 200 << QByteArray(R"({"name":"a"})") << true;
        QTest::newRow("401 good") << 401 << QByteArray(R"({"name":"a"})") << true;
        QTest::newRow("403 good") << 403 << QByteArray(R"({"name":"a"})") << true;
        // The unknown key x does not stop the record from being decoded.
        QTest::newRow("500 good") << 500 << QByteArray(R"({"name":"a","x":1})") << true;
        QTest::newRow("200 wrong type") << 200 << QByteArray(R"({"name":1})") << false;
        QTest::newRow("200 not json") << 200 << QByteArray("<html>") << false;
        QTest::newRow("404 empty") << 404 << QByteArray() << false;
    }
    void decodedAnswersCarryStatusAndRecord() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        testsupport::ScriptedReply reply;
        reply.status = status;
        reply.body = body;
        // One copy for each path, since the same answer is checked through the form call and the
        // plain GET.
        server.enqueue(reply, "/form");
        server.enqueue(reply, "/get");

        QList<platform::DecodedResponse<Probe>> answers;
        const auto collect = [&](const platform::DecodedResponse<Probe>& r) { answers << r; };
        platform::sendDecodedForm<Probe>(server.baseUrl() + "/form", "POST",
                                         {{"b", "2"}, {"a", "1 1"}}, this, collect);
        // The first answer is awaited before the second request goes out, so requests().at(0)
        // below is sure to be the form.
        QTRY_COMPARE(answers.size(), 1);
        platform::getDecoded<Probe>(server.baseUrl() + "/get", this, collect);
        QTRY_COMPARE(answers.size(), 2);

        for (const auto& answer : answers) {
            QCOMPARE(answer.status, std::optional<int>(status));
            QCOMPARE(answer.body, body);
            QCOMPARE(answer.value.has_value(), decodes);
            // An answer holds either a value or a failure, whatever its status: a 401 with a good
            // body still has a value.
            QCOMPARE(answer.failure.has_value(), !decodes);
            if (decodes)
                QCOMPARE(answer.value->name, QString("a"));
        }
        QCOMPARE(server.requests().at(0).body, QByteArray("a=1%201&b=2"));
        QCOMPARE(server.requests().at(0).header("Content-Type"),
                 QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
    }

    void unreachableServiceIsAFailureWithoutStatus() {
        QList<platform::DecodedResponse<Probe>> answers;
        // Even an address that cannot be requested is reported through the callback, once, with
        // neither status nor value.
        platform::getDecoded<Probe>("not a url", this, [&](const auto& r) { answers << r; });
        QTRY_COMPARE(answers.size(), 1);
        QVERIFY(answers.first().failure);
        QVERIFY(!answers.first().status);
        QVERIFY(!answers.first().value);
    }
};

// Supplies main() with a QCoreApplication, enough for the event loop that networking needs. The
// moc file is included because the Q_OBJECT class lives in a source file.
QTEST_GUILESS_MAIN(TestRequestConventions)
#include "tst_request_conventions.moc"
