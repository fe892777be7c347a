// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyringSession.h"
#include "SignInFixture.h"
#include "platform/Diagnostics.h"

#include <QFile>

#include <QSignalSpy>

using answers::reply;
using requests::deviceLogin;
using requests::registration;
using requests::tokenLogin;
using testsupport::ScriptedReply;

namespace {

using Replies = QList<ScriptedReply>;
// QtTest matches the type of each streamed value to its column, so an empty cell has to be a typed
// optional; a bare std::nullopt would have the wrong type.
const std::optional<QString> none;
// Not JSON, so it cannot be decoded as an account whatever status it comes with.
const QByteArray garbage = "<html>not an account</html>";

// Collects everything Qt itself prints while it lives.
class QtMessageCapture {
public:
    // Starts each capture with an empty list, since the list is static and still holds what an
    // earlier capture collected. Two captures alive at once would share it.
    QtMessageCapture() : previous_(qInstallMessageHandler(collect)) { messages().clear(); }
    ~QtMessageCapture() { qInstallMessageHandler(previous_); }
    // Static because Qt's message handler is a plain function without a context pointer, so
    // collect() has no object to write to.
    static QStringList& messages() {
        static QStringList collected;
        return collected;
    }

private:
    // Does not call the previous handler: while a capture lives, Qt's messages go into the list
    // and do not show in the test output.
    static void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
        messages() << message;
    }
    QtMessageHandler previous_;
};

} // namespace

// QTest::addColumn and QFETCH need these types declared to Qt's meta-type system.
Q_DECLARE_METATYPE(Replies)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestSignIn : public QObject {
    Q_OBJECT
private slots:
    // Each row scripts one reply per expected request, in order. Together the rows cover the path
    // of a run: log in with the stored token, else with the device identifier, else register the
    // device. Without a device identifier the run ends by asking for the phone.
    void sequence_data() {
        QTest::addColumn<std::optional<QString>>("storedToken");
        QTest::addColumn<std::optional<QString>>("deviceId");
        QTest::addColumn<QStringList>("preferredLanguages");
        QTest::addColumn<Replies>("replies");
        QTest::addColumn<QByteArrayList>("requests"); // "METHOD path body"
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("phoneNeeded");
        QTest::addColumn<QStringList>("languagesLoaded");
        QTest::addColumn<std::optional<QString>>("defaultLanguage"); // "xx" before
        QTest::addColumn<std::optional<QString>>("tokenAfter");

        // Registration sends the first entry without its region: "pt-BR" goes out as "pt".
        const QStringList device{"pt-BR", "de-DE"};
        // The value that sequence() writes before the run; a row that expects it says that the
        // sign-in leaves the preference alone.
        const std::optional<QString> kept = QString("xx");
        using answers::getUser;

        // The token of the answer replaces the one that was sent, and the user's language is both
        // loaded and saved as the default. The space in the token also has to survive the form
        // encoding.
        QTest::newRow("stored token accepted")
            << std::optional<QString>("old token") << none << device
            << Replies{reply(200, getUser("new-token", "tr"))}
            << QByteArrayList{tokenLogin("old token")} << true << false << QStringList{"tr"}
            << std::optional<QString>("tr") << std::optional<QString>("new-token");
        // The refusal carries a complete account, yet nothing of it may be kept: neither "t1" nor
        // "de" shows up in the results.
        QTest::newRow("token refused with 401, device accepted")
            << std::optional<QString>("old") << std::optional<QString>("dev-1") << device
            << Replies{reply(401, getUser("t1", "de")), reply(200, getUser("t2", "fr"))}
            << QByteArrayList{tokenLogin("old"), deviceLogin("dev-1")} << true << false
            << QStringList{"fr"} << std::optional<QString>("fr") << std::optional<QString>("t2");
        // Shows that 201 is accepted like 200, and that without a stored token the token login is
        // skipped.
        QTest::newRow("no token, device accepted")
            << none << std::optional<QString>("dev-1") << device
            << Replies{reply(201, getUser("t2", "fr"))} << QByteArrayList{deviceLogin("dev-1")}
            << true << false << QStringList{"fr"} << std::optional<QString>("fr")
            << std::optional<QString>("t2");
        // No request goes out at all, so the phone is asked for at once.
        QTest::newRow("no token, no device")
            << none << none << device << Replies{} << QByteArrayList{} << false << true
            << QStringList{} << kept << none;
        // A refused token stays stored when the run cannot get another one; renewSignIn() differs
        // here, as the renewal tests show.
        QTest::newRow("token refused, no device")
            << std::optional<QString>("old") << none << device << Replies{reply(500, garbage)}
            << QByteArrayList{tokenLogin("old")} << false << true << QStringList{} << kept
            << std::optional<QString>("old");
        // The identifier holds characters that would break a form body if sent raw: the space
        // becomes %20, "ü" becomes %C3%BC, "&" becomes %26 and "=" becomes %3D, while the slash
        // stays as it is. After a registration "fr" is loaded, but the saved default stays "xx",
        // unlike after a login.
        QTest::newRow("unknown device registered")
            << std::optional<QString>("old") << std::optional<QString>("dev 1/ü&=") << device
            << Replies{reply(401, getUser("t1", "de")), reply(404, garbage),
                       reply(200, getUser("t3", "fr"))}
            << QByteArrayList{tokenLogin("old"), deviceLogin("dev 1/ü&="),
                              registration("dev 1/ü&=", "pt")}
            << true << false << QStringList{"fr"} << kept << std::optional<QString>("t3");
        // With a device identifier at hand the phone cannot help, so this failure is counted as
        // the service's. The token and language in the 409 answer are ignored.
        QTest::newRow("registration refused reports the service")
            << none << std::optional<QString>("dev-1") << device
            << Replies{reply(400, QByteArray()), reply(409, getUser("t9", "de"))}
            << QByteArrayList{deviceLogin("dev-1"), registration("dev-1", "pt")} << false << false
            << QStringList{} << kept << none;
        // The "success" field of the body does not decide; a decodable account with status 200 is
        // enough.
        QTest::newRow("success false still signs in")
            << none << std::optional<QString>("dev-1") << device
            << Replies{reply(200, getUser("t4", "de", false))}
            << QByteArrayList{deviceLogin("dev-1")} << true << false << QStringList{"de"}
            << std::optional<QString>("de") << std::optional<QString>("t4");
        // Read with the next row: a complete account is refused with 409 but accepted with 403, so
        // neither the body alone nor "4xx means failure" describes the rule.
        QTest::newRow("409 with a complete answer fails")
            << std::optional<QString>("old") << none << device
            << Replies{reply(409, getUser("t5", "de"))} << QByteArrayList{tokenLogin("old")}
            << false << true << QStringList{} << kept << std::optional<QString>("old");
        QTest::newRow("403 with a complete answer succeeds")
            << std::optional<QString>("old") << none << device
            << Replies{reply(403, getUser("t8", "de"))} << QByteArrayList{tokenLogin("old")} << true
            << false << QStringList{"de"} << std::optional<QString>("de")
            << std::optional<QString>("t8");
        // A 200 whose body cannot be decoded counts as a refusal, and the run moves on to the next
        // step.
        QTest::newRow("undecodable 200 falls through to the device")
            << std::optional<QString>("old") << std::optional<QString>("dev-1") << device
            << Replies{reply(200, garbage), reply(200, getUser("t6", "de"))}
            << QByteArrayList{tokenLogin("old"), deviceLogin("dev-1")} << true << false
            << QStringList{"de"} << std::optional<QString>("de") << std::optional<QString>("t6");
        // A login without a language removes the saved default, so "xx" is gone afterwards, and
        // the device's "pt" is loaded instead.
        QTest::newRow("user without language")
            << std::optional<QString>("old") << none << device
            << Replies{reply(200, getUser("t6", none))} << QByteArrayList{tokenLogin("old")} << true
            << false << QStringList{"pt"} << none << std::optional<QString>("t6");
        // Same missing language, but after a registration: "pt" is loaded while the saved "xx"
        // remains.
        QTest::newRow("registered user without language")
            << none << std::optional<QString>("dev-1") << device
            << Replies{reply(401, garbage), reply(200, getUser("t7", none))}
            << QByteArrayList{deviceLogin("dev-1"), registration("dev-1", "pt")} << true << false
            << QStringList{"pt"} << kept << std::optional<QString>("t7");
        // With an empty list of preferred languages "en" stands in twice, as the language
        // registered and as the one loaded.
        QTest::newRow("no preferred language registers as en")
            << none << std::optional<QString>("dev-1") << QStringList{}
            << Replies{reply(500, garbage), reply(200, getUser("t7", none))}
            << QByteArrayList{deviceLogin("dev-1"), registration("dev-1", "en")} << true << false
            << QStringList{"en"} << kept << std::optional<QString>("t7");
        // An empty identifier is still a present one: the login goes out with an empty device_id
        // and the phone is not asked for.
        QTest::newRow("empty device identifier is used")
            << none << std::optional<QString>("") << device
            << Replies{reply(200, getUser("t8", "it"))} << QByteArrayList{deviceLogin("")} << true
            << false << QStringList{"it"} << std::optional<QString>("it")
            << std::optional<QString>("t8");
    }
    void sequence() {
        QFETCH(std::optional<QString>, storedToken);
        QFETCH(std::optional<QString>, deviceId);
        QFETCH(QStringList, preferredLanguages);
        QFETCH(Replies, replies);
        QFETCH(QByteArrayList, requests);
        QFETCH(bool, loggedIn);
        QFETCH(bool, phoneNeeded);
        QFETCH(QStringList, languagesLoaded);
        QFETCH(std::optional<QString>, defaultLanguage);
        QFETCH(std::optional<QString>, tokenAfter);

        // Must come before the preference is written: its constructor points the shared
        // preferences at a file in its own temporary directory.
        SignInFixture fixture;
        platform::Preferences::shared().setValue("default_language", "xx");
        // Done for rows without a token too, because the shared token store lives as long as the
        // process and would otherwise still hold the previous row's token.
        QVERIFY(fixture.storeToken(storedToken));
        if (deviceId)
            QVERIFY(fixture.giveDeviceId(*deviceId));
        // Replaces the list that the fixture installed, so it has to follow the fixture. The
        // fixture's destructor clears the source again.
        config::setPreferredLanguagesSource([=] { return preferredLanguages; });
        for (const ScriptedReply& r : replies)
            fixture.server().enqueue(r);

        fixture.run();
        // For a row without requests this waits for the queued work alone.
        QVERIFY(fixture.settle(int(requests.size())));

        QCOMPARE(fixture.sent(), requests);
        for (const auto& request : fixture.server().requests())
            QCOMPARE(request.header("Content-Type"),
                     QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
        // One logged answer per request, whether it was accepted, refused or unreadable.
        QCOMPARE(fixture.answerLines().size(), requests.size());
        QCOMPARE(fixture.login().isLoggedIn(), loggedIn);
        QCOMPARE(fixture.phoneNeeded(), phoneNeeded ? 1 : 0);
        // A run that neither signs in nor needs the phone failed at the chat service.
        QCOMPARE(fixture.serviceFailed(), loggedIn || phoneNeeded ? 0 : 1);
        // The load that the localization manager starts when it is made is already left out of
        // this list.
        QCOMPARE(fixture.languagesLoaded(), languagesLoaded);
        QCOMPARE(platform::Preferences::shared().text("default_language"), defaultLanguage);
        QCOMPARE(account::readAuthToken(), tokenAfter);
        QCOMPARE(account::currentUser().has_value(), loggedIn);
        // What a sign-in writes is on disk at once: the raw file, past Qt's settings cache,
        // which a second settings object of this process would share.
        if (loggedIn) {
            QFile file(platform::Preferences::shared().filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = file.readAll().split('\n');
            // Looks for the key as the INI file spells it. For a saved "tr" the line is
            // "default_language=tr", and the 17 bytes up to and including "=" are cut off below to
            // leave "tr".
            const auto stored = std::find_if(lines.begin(), lines.end(), [](const QByteArray& l) {
                return l.startsWith("default_language=");
            });
            // Checked in both directions: a login whose user has no language must have taken the
            // line out of the file, not just out of memory.
            QCOMPARE(stored != lines.end(), defaultLanguage.has_value());
            if (defaultLanguage)
                QCOMPARE(QString::fromUtf8(stored->mid(17)), *defaultLanguage);
        }
    }

    void answerLinesShowTheBodyWithoutItsToken() {
        SignInFixture fixture;
        QVERIFY(fixture.storeToken(QString("old")));
        QVERIFY(fixture.giveDeviceId("dev"));
        // The empty body cannot be decoded, so this answer is logged as the fixed "unreadable"
        // line and the run goes on to the device.
        fixture.server().enqueue(reply(401, QByteArray()));
        fixture.server().enqueue(reply(200, answers::getUser("fresh", "de")));
        fixture.run();
        QVERIFY(fixture.settle(2));
        // Replaces the value together with its quotes, so the expected line has
        // "token":"<redacted>" and is otherwise the body byte for byte.
        const QString withoutToken = QString::fromUtf8(answers::getUser("fresh", "de"))
                                         .replace("\"fresh\"", "\"<redacted>\"");
        QCOMPARE(fixture.answerLines(),
                 (QStringList{SignInFixture::unreadableAnswer(), "Ham Response: " + withoutToken}));
    }

    // The rows spell the same kind of answer in different ways, so that hiding the token cannot
    // rest on one exact spelling of the JSON.
    void canaryTokenNeverReachesTheLogs_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("canary"); // the token as the answer means it
        const QString canary = "CANARY-9f2c";
        QJsonObject body{{"success", true}, {"token", canary}, {"user", answers::user("de")}};
        QTest::newRow("compact") << QJsonDocument(body).toJson(QJsonDocument::Compact) << canary;
        // The indented form puts a space between the colon and the value, and line breaks between
        // the members.
        QTest::newRow("indented") << QJsonDocument(body).toJson(QJsonDocument::Indented) << canary;
        QTest::newRow("escaped key") << QJsonDocument(body)
                                            .toJson(QJsonDocument::Compact)
                                            .replace("\"token\"", "\"\\u0074oken\"")
                                     << canary;
        // The value decodes to CANARY/A"x. Its escaped quote must not be taken for the end of the
        // string, or the rest would stay in the log. The "token" inside the user record is a
        // different field and has to remain readable.
        QTest::newRow("escaped value")
            << QByteArray("{\"user\":{\"id\":1,\"date\":\"d\",\"token\":\"public\"},"
                          "\"token\" : \"CANARY\\/\\u0041\\\"x\", \"success\":true}")
            << QString("CANARY/A\"x");
    }
    void canaryTokenNeverReachesTheLogs() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, canary);
        // Made before the fixture, so that Qt's own messages during the set-up are searched as
        // well.
        QtMessageCapture qtMessages;
        {
            SignInFixture fixture;
            // The stored, the refused and the accepted token all start with "CANARY", so the one
            // filter below finds a leak of any of them.
            QVERIFY(fixture.storeToken(QString("CANARY-stale")));
            QVERIFY(fixture.giveDeviceId("dev"));
            fixture.server().enqueue(reply(401, answers::getUser("CANARY-refused", "de")));
            fixture.server().enqueue(reply(200, answer));
            fixture.run();
            QVERIFY(fixture.settle(2));
            QVERIFY(fixture.login().isLoggedIn());
            // The decoded token was stored, which shows that the answer was really used and not
            // dropped as unreadable.
            QCOMPARE(account::readAuthToken(), canary);
            // Both answers left a line, so the search below has something to find.
            QCOMPARE(fixture.answerLines().size(), 2);
            const QStringList logged = fixture.capture().lines() + QtMessageCapture::messages();
            QVERIFY2(logged.filter("CANARY").isEmpty(), qPrintable(logged.join('\n')));
            // True for the "escaped value" row alone: redaction takes the account's token and
            // leaves the nested one as it is.
            if (answer.contains("public"))
                QVERIFY(fixture.answerLines().last().contains("\"token\":\"public\""));
        }
    }

    // The device identifier alone signs a device in: neither the link's lines nor the logged
    // answers, whose user record names it, show more than its fingerprint.
    void deviceIdentifierNeverReachesTheLogs() {
        QtMessageCapture qtMessages;
        SignInFixture fixture;
        const QString canary = "CANARY-device-5e1f";
        // Without a token the run starts at the device login, so the two replies below answer the
        // login and the registration.
        QVERIFY(fixture.storeToken(std::nullopt));
        QVERIFY(fixture.giveDeviceId(canary));
        // Both answers repeat the identifier inside the user record, the refused one as well, so
        // each logged body could give it away.
        QJsonObject user = answers::user("de");
        user.insert("device_id", canary);
        const QByteArray answer =
            QJsonDocument(QJsonObject{{"success", true}, {"token", "t"}, {"user", user}}).toJson();
        fixture.server().enqueue(reply(404, QJsonDocument(QJsonObject{{"user", user}}).toJson()));
        fixture.server().enqueue(reply(200, answer));
        fixture.run();
        QVERIFY(fixture.settle(2));
        QVERIFY(fixture.login().isLoggedIn());
        // The service still gets the full identifier; it is shortened in the log and not in the
        // request.
        QCOMPARE(fixture.sent().at(1), registration(canary, "pt"));
        const QStringList logged = fixture.capture().lines() + QtMessageCapture::messages();
        QVERIFY2(logged.filter("CANARY").isEmpty(), qPrintable(logged.join('\n')));
        // The fingerprint in its place shows that the field was rewritten and the line kept, not
        // simply left out.
        QVERIFY(fixture.answerLines().last().contains(platform::fingerprint(canary)));
    }

    void noAnswerFallsThroughToTheDevice() {
        SignInFixture fixture;
        // Nothing is expected to listen on this port, so the request fails without an HTTP answer.
        // Declared after the fixture because it has to take the place of the fixture's own address
        // override.
        platform::ServiceAddressOverride nowhere("http://127.0.0.1:1/api", "http://127.0.0.1:1");
        QVERIFY(fixture.storeToken(QString("old")));
        fixture.run();
        // A request that got no answer is logged with the same line as an unreadable one, which is
        // what settle() counts here.
        QVERIFY(fixture.settle(1));
        // No device identifier was given, so falling through ends with the phone being asked for.
        QVERIFY(QTest::qWaitFor([&] { return fixture.phoneNeeded() == 1; }));
        QCOMPARE(fixture.answerLines(), QStringList{SignInFixture::unreadableAnswer()});
        // A network failure must not cost the person the stored token.
        QCOMPARE(account::readAuthToken(), std::optional<QString>("old"));
        QVERIFY(!fixture.login().isLoggedIn());
    }

    void answerAfterItsManagersAreGoneEndsTheRunQuietly() {
        SignInFixture fixture;
        QVERIFY(fixture.storeToken(QString("old")));
        fixture.server().enqueue(reply(200, answers::getUser("new", "de")));
        fixture.run();
        // The event loop has not run since the request was started, so the answer is certain to
        // arrive after the localization manager is gone.
        fixture.destroyLocalization();
        QVERIFY(fixture.settle(1));
        // The answer is a valid one and the login manager still exists, yet the run stops before
        // it sets the flag.
        QVERIFY(!fixture.login().isLoggedIn());
    }

    // The service no longer knows the token: it is dropped, and the device identifier signs
    // in, else it is registered; the token of that answer is the one kept.
    void renewalSignsInWithTheDevice_data() {
        QTest::addColumn<Replies>("replies");
        QTest::addColumn<QByteArrayList>("requests");
        QTest::addColumn<std::optional<QString>>("tokenAfter");
        QTest::newRow("device known")
            << Replies{reply(200, answers::getUser("t-device", "de"))}
            << QByteArrayList{deviceLogin("dev-1")} << std::optional<QString>("t-device");
        QTest::newRow("device registered")
            << Replies{reply(401, garbage), reply(200, answers::getUser("t-new", "de"))}
            << QByteArrayList{deviceLogin("dev-1"), registration("dev-1", "pt")}
            << std::optional<QString>("t-new");
        // Here the renewal ends without a token: "stale" is not put back when both steps are
        // refused.
        QTest::newRow("registration refused: no token left")
            << Replies{reply(401, garbage), reply(409, garbage)}
            << QByteArrayList{deviceLogin("dev-1"), registration("dev-1", "pt")} << none;
    }
    void renewalSignsInWithTheDevice() {
        QFETCH(Replies, replies);
        QFETCH(QByteArrayList, requests);
        QFETCH(std::optional<QString>, tokenAfter);
        SignInFixture fixture;
        QVERIFY(fixture.storeToken(QString("stale")));
        QVERIFY(fixture.giveDeviceId("dev-1"));
        for (const ScriptedReply& r : replies)
            fixture.server().enqueue(r);

        // In contrast to run(), no token login is sent although "stale" is stored; the first
        // expected request is already the device login.
        fixture.renew();
        QVERIFY(fixture.settle(int(requests.size())));
        QCOMPARE(fixture.sent(), requests);
        QCOMPARE(account::readAuthToken(), tokenAfter);
    }

    void secondSignInReplacesTheUserButNotTheFlag() {
        SignInFixture fixture;
        QVERIFY(fixture.storeToken(QString("old")));
        // Connected before the first run, so that it counts the change from signed out to signed
        // in.
        QSignalSpy loggedIn(&fixture.login(), &account::LoginCheckManager::isLoggedInChanged);
        fixture.server().enqueue(reply(200, answers::getUser("first", "de")));
        fixture.server().enqueue(reply(200, answers::getUser("second", "fr")));
        fixture.run();
        QVERIFY(fixture.settle(1));
        // The second run starts from what the first one stored: its request carries "first", the
        // token of the first answer, and no longer "old".
        fixture.run();
        QVERIFY(fixture.settle(2));
        QCOMPARE(fixture.server().requests().at(1).body,
                 QByteArray("apple_id=&device_id=&email=&password=&token=first"));
        // One signal for two sign-ins, because the flag was already true at the second; code that
        // waits for this signal does not hear of a changed user.
        QCOMPARE(loggedIn.size(), 1);
        QVERIFY(fixture.login().isLoggedIn());
        QCOMPARE(fixture.languagesLoaded(), (QStringList{"de", "fr"}));
        // The user record, unlike the flag, is replaced by the second answer.
        QCOMPARE(account::currentUser()->language->code, QString("fr"));
    }
};

int main(int argc, char** argv) {
    // Comes ahead of the application object and of the first use of the shared token store, which
    // the tests below fill and read again and again.
    testsupport::useNoSecretService();
    QCoreApplication app(argc, argv);
    TestSignIn test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signin.moc"
