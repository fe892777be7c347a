// SPDX-License-Identifier: GPL-3.0-or-later
#include "Fixtures.h"
#include "IsolatedPreferences.h"
#include "ScriptedHttpServer.h"
#include "VirtualClock.h"
#include "config/CoreService.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "platform/Endpoints.h"
#include "platform/Preferences.h"

#include <QTest>

using testsupport::fixture;
using testsupport::ScriptedHttpServer;
using testsupport::ScriptedReply;

namespace {

// Labels the body as JSON whatever it holds, including the HTML page and the empty 404 used below,
// so the content type gives no hint why such a row is rejected.
ScriptedReply reply(int status, const QByteArray& body) {
    ScriptedReply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body;
    return r;
}

// Records what a fetch reports. The callback made by completion() writes through this, so the
// Outcome has to stay alive and in place until the request has finished. Calls are counted, not
// flagged, so a second completion would show up as 2.
template <class Model> struct Outcome {
    int calls = 0;
    bool ok = false;
    std::optional<Model> model;
    auto completion() {
        return [this](bool success, std::optional<Model> decoded) {
            ++calls;
            ok = success;
            model = std::move(decoded);
        };
    }
};

} // namespace

// Runs the fetch functions and both managers against a local scripted server. A test queues its
// reply, starts the request, lets the virtual clock run until the result is in, then checks what
// the server recorded. That record is shared between tests, so a test notes its size first and
// counts from there.
class TestCoreService : public QObject {
    Q_OBJECT

    ScriptedHttpServer server_;
    std::unique_ptr<platform::ServiceAddressOverride> addresses_;
    testsupport::IsolatedPreferences preferences_;

private slots:
    void initTestCase() {
        QVERIFY(server_.listen());
        QVERIFY(preferences_.isValid());
        // Built from the address of the listening server, which is why the override is a pointer
        // filled in here, after listen(), and not a plain member.
        addresses_ = std::make_unique<platform::ServiceAddressOverride>(server_.baseUrl() + "/api",
                                                                        server_.baseUrl());
    }

    void cleanupTestCase() { addresses_.reset(); }

    void settingsAnswers_data() {
        QTest::addColumn<ScriptedReply>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("hasList");
        QTest::newRow("full document")
            << reply(200, fixture("settings-document.json")) << true << true;
        QTest::newRow("empty object") << reply(200, "{}") << true << false;
        // The body decides, not the status: a 500 whose JSON decodes is still a success, just
        // without a list.
        QTest::newRow("status 500, decodable")
            << reply(500, R"({"status":"error"})") << true << false;
        QTest::newRow("status 404, empty") << reply(404, "") << false << false;
        // A list may be absent altogether, but one that is present and lacks a quota makes the
        // whole document fail.
        QTest::newRow("missing quota")
            << reply(200, R"({"list":{"gpt4_premium_daily":1,"gpt4_premium_monthly":1,)"
                          R"("gpt4_premium_total":1,"dalle_premium_daily":1,)"
                          R"("dalle_premium_monthly":1,"dalle_premium_total":1,)"
                          R"("rate_gpt4_limit":1,"rate_dalle_limit":1,"rate_hour":1}})")
            << false << false;
        // The replacement matches the fixture's exact spacing. If the fixture were reformatted,
        // nothing would be replaced and this row would fail because the document decodes.
        QTest::newRow("quota as text") << reply(200, QByteArray(fixture("settings-document.json"))
                                                         .replace("\"gpt4_premium_daily\": 25",
                                                                  "\"gpt4_premium_daily\": \"25\""))
                                       << false << false;
        QTest::newRow("html error page")
            << reply(502, "<html><body>Bad Gateway</body></html>") << false << false;
        // The same document as in the first row, cut off after 100 bytes, so only the broken
        // transfer can make it fail.
        ScriptedReply dropped = reply(200, fixture("settings-document.json"));
        dropped.dropAfterBytes = 100;
        QTest::newRow("connection dropped") << dropped << false << false;
    }
    void settingsAnswers() {
        QFETCH(ScriptedReply, answer);
        QFETCH(bool, ok);
        QFETCH(bool, hasList);
        testsupport::VirtualClock clock;
        const int before = server_.requests().size();
        server_.enqueue(answer);
        Outcome<config::SettingsModel> outcome;
        config::fetchSettings(this, outcome.completion());
        QVERIFY(clock.runUntil([&] { return outcome.calls > 0; }, 10000));
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(outcome.ok, ok);
        QCOMPARE(outcome.model.has_value(), ok);
        // A failed fetch has no model to look into, so hasList has no effect in the rows where ok
        // is false.
        if (ok)
            QCOMPARE(bool(outcome.model->list), hasList);
        const testsupport::RecordedRequest request = server_.requests().at(before);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QByteArray("/api/v1/parlova/settings"));
        QVERIFY(request.body.isEmpty());
        QVERIFY(!request.hasHeader("Authorization"));
    }

    void localizationRequests_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("expectedPath");
        QTest::newRow("en") << "en" << QByteArray("/api/v1/parlova/localization/en");
        QTest::newRow("pt") << "pt" << QByteArray("/api/v1/parlova/localization/pt");
        QTest::newRow("empty") << "" << QByteArray("/api/v1/parlova/localization/");
        // The slash is sent as %2F, so the code stays one path segment and cannot climb up to
        // /api/v1/parlova/settings.
        QTest::newRow("slashes stay in the segment")
            << "../settings" << QByteArray("/api/v1/parlova/localization/..%2Fsettings");
        QTest::newRow("query stays in the segment")
            << "tr?x=1" << QByteArray("/api/v1/parlova/localization/tr%3Fx%3D1");
    }
    void localizationRequests() {
        QFETCH(QString, code);
        QFETCH(QByteArray, expectedPath);
        testsupport::VirtualClock clock;
        const int before = server_.requests().size();
        // The Turkish document answers whichever code is requested. These rows are about the path,
        // and lang below comes from the body.
        server_.enqueue(reply(200, fixture("localization-tr.json")));
        Outcome<config::LocalizationModel> outcome;
        config::fetchLocalization(code, this, outcome.completion());
        QVERIFY(clock.runUntil([&] { return outcome.calls > 0; }, 10000));
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.model->lang, std::optional<QString>("tr"));
        QCOMPARE(server_.requests().at(before).path, expectedPath);
    }

    // Percent-encoding cannot protect these two codes: a dot is an unreserved character, and URL
    // resolution removes segments made of one or two dots. They have to be refused before a
    // request is made.
    void dotSegmentsAreNeverRequested_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow(".") << ".";
        QTest::newRow("..") << "..";
    }
    void dotSegmentsAreNeverRequested() {
        QFETCH(QString, code);
        testsupport::VirtualClock clock;
        const int before = server_.requests().size();
        Outcome<config::LocalizationModel> outcome;
        config::fetchLocalization(code, this, outcome.completion());
        // Even a refusal made without network traffic is reported later, through the event loop,
        // and not from inside the fetch call.
        QCOMPARE(outcome.calls, 0);
        clock.drain();
        QCOMPARE(outcome.calls, 1);
        QVERIFY(!outcome.ok);
        QCOMPARE(server_.requests().size(), before);
    }

    void managersLoadFromTheService() {
        preferences_.useFreshFile();
        // An empty stored language is a value in its own right. It leads to the request path that
        // ends in a slash, checked at the end.
        platform::Preferences::shared().setValue(platform::defaultLanguagePreference, QString());
        testsupport::VirtualClock clock;
        const int before = server_.requests().size();
        server_.enqueue(reply(200, fixture("settings-document.json")), "");
        config::SettingsManager settings;
        QVERIFY(clock.runUntil([&] { return settings.settingsLoaded(); }, 10000));
        QCOMPARE(settings.tokenBudget(), 400);

        // Queued only after the settings have loaded, so the localization request is the second
        // one recorded, at before + 1.
        server_.enqueue(reply(200, fixture("localization-tr.json")));
        config::LocalizationManager localization;
        QVERIFY(clock.runUntil([&] { return localization.localizationLoaded(); }, 10000));
        // The document says "tr", yet the code stays empty: it reflects the language requested,
        // not the lang in the answer.
        QCOMPARE(localization.currentLanguageCode(), QString());
        QCOMPARE(localization.text("watch_send_button", "Send"), QString::fromUtf8("Gönder"));
        QCOMPARE(server_.requests().at(before + 1).path,
                 QByteArray("/api/v1/parlova/localization/"));
    }
};

// Supplies main() with a QCoreApplication, so the test has an event loop but needs no display.
QTEST_GUILESS_MAIN(TestCoreService)
#include "tst_core_service.moc"
