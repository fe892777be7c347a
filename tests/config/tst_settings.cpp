// SPDX-License-Identifier: GPL-3.0-or-later
#include "Fixtures.h"
#include "VirtualClock.h"
#include "config/SettingsManager.h"
#include "platform/JsonFields.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using config::SettingsCompletion;
using config::SettingsListModel;
using config::SettingsManager;
using config::SettingsModel;
using testsupport::fixture;
using testsupport::fixtureObject;

namespace {

using Extract = std::function<QJsonValue(const SettingsListModel&)>;

// These overloads turn each decoded member type back into the JSON it came from, so the field test
// can call toJson(m.member) for a member of any listed type and compare the result with the
// fixture.
QJsonValue toJson(qint64 v) {
    return QJsonValue(v);
}
QJsonValue toJson(bool v) {
    return QJsonValue(v);
}
QJsonValue toJson(const QString& v) {
    return QJsonValue(v);
}
QJsonValue toJson(const QList<QString>& v) {
    return QJsonArray::fromStringList(v);
}
// Each element is rebuilt with "image" as its sole key, so the comparison with the fixture holds
// only while the fixture's elements carry nothing else.
QJsonValue toJson(const QList<config::ImageReference>& v) {
    QJsonArray array;
    for (const config::ImageReference& element : v)
        array.append(QJsonObject{{"image", element.image}});
    return array;
}
// Keep this below the plain overloads: for built-in types such as qint64 and bool, the call inside
// finds only the overloads declared before the template. An absent value becomes JSON null.
template <class T> QJsonValue toJson(const std::optional<T>& v) {
    return v ? toJson(*v) : QJsonValue(QJsonValue::Null);
}

// Integers and doubles compare by their JSON text.
QByteArray jsonText(const QJsonValue& v) {
    // A JSON document needs an array or object at its root, so the value is wrapped in a
    // one-element array: 400 gives [400] and null gives [null]. Undefined also turns into null
    // here.
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
}

// Gives no value when the body is rejected, which is how the tests below tell a refused document
// from an accepted one.
std::optional<SettingsModel> decode(const QByteArray& body) {
    return platform::json::decodeBody<SettingsModel>(body);
}

// Starts from the full fixture and changes one key in its list, so a row's result depends on that
// key alone. Rows that need the key to be missing pass Undefined.
QByteArray withListValue(const QString& key, const QJsonValue& value) {
    return testsupport::fixtureWithListValue("settings-document.json", key, value);
}

// A value of another JSON type than `v`.
QJsonValue wrongTypeFor(const QJsonValue& v) {
    // Numbers and booleans become their own text, for example 400 becomes "400", so a decoder that
    // converted text leniently would be caught. The default covers arrays: the object has the
    // shape of a single image element, so accepting a bare element in place of a list would be
    // caught too.
    switch (v.type()) {
    case QJsonValue::String:
        return 1;
    case QJsonValue::Double:
        return QString::number(v.toDouble());
    case QJsonValue::Bool:
        return QStringLiteral("true");
    default:
        return QJsonObject{{"image", "https://cdn.parlova.example/x.png"}};
    }
}

// Keys that the whole document depends on: null or absence in one of them rejects it. The field
// test expects every key not named here to accept null, so a member that changes between required
// and optional must be changed here as well.
const QStringList requiredKeys = {"gpt4_premium_daily",
                                  "gpt4_premium_monthly",
                                  "gpt4_premium_total",
                                  "dalle_premium_daily",
                                  "dalle_premium_monthly",
                                  "dalle_premium_total",
                                  "rate_gpt4_limit",
                                  "rate_dalle_limit",
                                  "rate_hour",
                                  "analyze"};

// Stands in for the settings service: keeps each request's completion until the test answers.
struct FakeService {
    // Indexes follow the order in which fetches ran, and entries are not removed, so an index
    // stays valid after an answer. The manager's constructor starts a load of its own, which makes
    // 0 that load and 1 the first one a test asks for.
    QList<SettingsCompletion> pending;
    SettingsManager::Fetcher fetcher() {
        // The lambda points at this object, so a test declares the service before the manager that
        // uses it. The context object is ignored, which lets an answer be delivered even after the
        // manager has been destroyed.
        return [this](QObject*, SettingsCompletion done) { pending.append(std::move(done)); };
    }
    void answer(int index, const std::optional<SettingsModel>& model) {
        // The success flag is derived from the model, so a success always brings a document and a
        // failure never does.
        pending[index](model.has_value(), model);
    }
};

// For bodies known to decode: value() throws when the body is rejected.
SettingsModel document(const QByteArray& json) {
    return decode(json).value();
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Pairs each JSON key with the member it must land in. Swapping two members of the same type
    // in the decoder would still compile, and these rows are what would show it.
    void everyFieldIsDecodedFromItsKey_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Extract>("extract");
// A member name cannot be passed as a value, so the macro writes one small lambda per row. The
// member's type then selects the matching toJson overload.
#define FIELD(key, member)                                                                         \
    QTest::newRow(key) << QStringLiteral(key)                                                      \
                       << Extract([](const SettingsListModel& m) { return toJson(m.member); })
        FIELD("avatar", avatar);
        FIELD("max_token", maxToken);
        FIELD("custom_instructions", customInstructions);
        FIELD("slider_count", sliderCount);
        FIELD("slider_image", sliderImage);
        FIELD("onboard_count", onboardCount);
        FIELD("onboard_image", onboardImage);
        FIELD("how_to_count", howToCount);
        FIELD("how_to_image", howToImage);
        FIELD("gpt4_premium_daily", gpt4PremiumDaily);
        FIELD("gpt4_premium_monthly", gpt4PremiumMonthly);
        FIELD("gpt4_premium_total", gpt4PremiumTotal);
        FIELD("dalle_premium_daily", dallePremiumDaily);
        FIELD("dalle_premium_monthly", dallePremiumMonthly);
        FIELD("dalle_premium_total", dallePremiumTotal);
        FIELD("action_show", actionShow);
        FIELD("category_cache_clear", categoryCacheClear);
        FIELD("shake_active", shakeActive);
        FIELD("rate_gpt4_limit", rateGpt4Limit);
        FIELD("rate_dalle_limit", rateDalleLimit);
        FIELD("rate_hour", rateHour);
        FIELD("rate_on", rateOn);
        FIELD("wembrin_daily_right", wembrinDailyRight);
        FIELD("empty_liked_image", emptyLikedImage);
        FIELD("popup_image", popupImage);
        FIELD("settings_all_popup", settingsAllPopup);
        FIELD("settings_popup_image", settingsPopupImage);
        FIELD("settings_all_url", settingsAllUrl);
        FIELD("show_rating", showRating);
        FIELD("analyze", analyze);
        FIELD("badge_notification", badgeNotification);
        FIELD("location_question_show", locationQuestionShow);
        FIELD("profile_question_show", profileQuestionShow);
        FIELD("search", search);
        FIELD("thinking", thinking);
        FIELD("default_model", defaultModel);
        FIELD("default_model_name", defaultModelName);
        FIELD("file_search", fileSearch);
        FIELD("thinking_summary_stop", thinkingSummaryStop);
        FIELD("thinking_title_stop", thinkingTitleStop);
        FIELD("default_model_all", defaultModelAll);
        FIELD("analyse_timeout", analyseTimeout);
        FIELD("main_supported_models", mainSupportedModels);
        FIELD("main_default_model", mainDefaultModel);
        // The icon keys use hyphens where the others use underscores, so they cannot be derived
        // from the same naming pattern.
        FIELD("openai-icon", openaiIcon);
        FIELD("xai-icon", xaiIcon);
        FIELD("google-icon", googleIcon);
        FIELD("anthropic-icon", anthropicIcon);
        FIELD("meta-icon", metaIcon);
        FIELD("transcription", transcription);
        FIELD("transcription_on_device", transcriptionOnDevice);
        FIELD("speech_synthesis", speechSynthesis);
#undef FIELD
    }
    void everyFieldIsDecodedFromItsKey() {
        QFETCH(QString, key);
        QFETCH(Extract, extract);
        const QJsonObject list = fixtureObject("settings-document.json").value("list").toObject();
        // Without this check a key missing from the fixture would read as Undefined, which
        // jsonText prints as null, and that would match an absent optional member.
        QVERIFY2(list.contains(key), "the fixture holds every key");
        const std::optional<SettingsModel> model = decode(fixture("settings-document.json"));
        QVERIFY(model && model->list);
        QCOMPARE(model->status, std::optional<QString>("success"));
        // The expected value is read from the raw fixture, so editing a value there needs no
        // change here.
        QCOMPARE(jsonText(extract(*model->list)), jsonText(list.value(key)));

        // The same key holding null: optional fields become absent, required ones fail.
        const std::optional<SettingsModel> nulled = decode(withListValue(key, QJsonValue::Null));
        // Null in a required key loses the whole document, while null in an optional key loses
        // that member alone and the list is still present.
        if (requiredKeys.contains(key)) {
            QVERIFY(!nulled);
        } else {
            QVERIFY(nulled && nulled->list);
            QCOMPARE(jsonText(extract(*nulled->list)), QByteArray("[null]"));
        }
    }

    void wrongTypeAnywhereFailsTheDocument_data() {
        QTest::addColumn<QString>("key");
        const QJsonObject list = fixtureObject("settings-document.json").value("list").toObject();
        // An unreadable fixture or one without a list would leave the loop below with nothing to
        // add, so it is reported here.
        QVERIFY(!list.isEmpty());
        // Rows come from the fixture itself, so a key added there is covered without an edit here.
        // The one key skipped also has no row in the field table above.
        for (const QString& key : list.keys())
            if (key != "maintenance_window")
                QTest::newRow(qPrintable(key)) << key;
    }
    void wrongTypeAnywhereFailsTheDocument() {
        QFETCH(QString, key);
        const QJsonValue original = fixtureObject("settings-document.json")["list"][key];
        // A wrong type is treated more strictly than null: it rejects the document even when the
        // key is optional.
        QVERIFY(!decode(withListValue(key, wrongTypeFor(original))));
    }

    void documentsAcceptedOrRejected_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        // Compared only for accepted bodies, so its value in the rejected rows has no effect.
        QTest::addColumn<bool>("hasList");
        QTest::newRow("full") << fixture("settings-document.json") << true << true;
        QTest::newRow("empty object") << QByteArray("{}") << true << false;
        // Decoding does not judge the status text: "error" is accepted like any other string.
        QTest::newRow("only status") << QByteArray(R"({"status":"error"})") << true << false;
        QTest::newRow("list null") << QByteArray(R"({"list":null})") << true << false;
        QTest::newRow("unknown keys")
            << QByteArray(R"({"status":"ok","extra":[1,{}]})") << true << false;
        QTest::newRow("status not text") << QByteArray(R"({"status":200})") << false << false;
        QTest::newRow("list not object") << QByteArray(R"({"list":[]})") << false << false;
        // The list may be absent or null, but once it is an object it must hold every required
        // key, so an empty one is rejected.
        QTest::newRow("list empty object") << QByteArray(R"({"list":{}})") << false << false;
        for (const QString& key : requiredKeys)
            QTest::newRow(qPrintable("missing " + key))
                << withListValue(key, QJsonValue::Undefined) << false << false;
        QTest::newRow("avatar element without image")
            << withListValue("avatar", QJsonArray{QJsonObject{{"url", "https://x/a.png"}}}) << false
            << false;
        QTest::newRow("slider element image null")
            << withListValue("slider_image", QJsonArray{QJsonObject{{"image", QJsonValue()}}})
            << false << false;
        // Quotas are whole numbers: 2.5 is refused, not rounded or cut to 2.
        QTest::newRow("fractional quota") << withListValue("analyze", 2.5) << false << false;
        QTest::newRow("max_token null")
            << withListValue("max_token", QJsonValue::Null) << true << true;
        QTest::newRow("transcription_on_device false")
            << withListValue("transcription_on_device", false) << true << true;
        QTest::newRow("transcription_on_device absent")
            << withListValue("transcription_on_device", QJsonValue::Undefined) << true << true;
        QTest::newRow("transcription_on_device not a boolean")
            << withListValue("transcription_on_device", "yes") << false << false;
        QTest::newRow("speech_synthesis empty")
            << withListValue("speech_synthesis", QJsonArray{}) << true << true;
        // One bad element is enough to reject the document; the valid "en" beside it does not save
        // the list.
        QTest::newRow("speech_synthesis not a list of codes")
            << withListValue("speech_synthesis", QJsonArray{"en", 1}) << false << false;
        QTest::newRow("root array") << QByteArray("[]") << false << false;
        QTest::newRow("not json") << QByteArray("<html>502</html>") << false << false;
        QTest::newRow("empty body") << QByteArray() << false << false;
    }
    void documentsAcceptedOrRejected() {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(bool, hasList);
        const std::optional<SettingsModel> model = decode(body);
        QCOMPARE(model.has_value(), ok);
        if (ok)
            QCOMPARE(bool(model->list), hasList);
    }

    void tokenBudgetFallsBackTo250_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("budget");
        // An empty body stands for a service that has not answered, so the manager is asked for
        // its budget before any document arrives.
        QTest::newRow("nothing loaded") << QByteArray() << qint64(250);
        QTest::newRow("no list") << QByteArray("{}") << qint64(250);
        QTest::newRow("max_token null")
            << withListValue("max_token", QJsonValue::Null) << qint64(250);
        QTest::newRow("max_token given") << fixture("settings-document.json") << qint64(400);
        // Zero is a given value, not a missing one, so it must come back as 0 and not as 250.
        QTest::newRow("max_token zero") << withListValue("max_token", 0) << qint64(0);
    }
    void tokenBudgetFallsBackTo250() {
        QFETCH(QByteArray, body);
        QFETCH(qint64, budget);
        testsupport::VirtualClock clock;
        FakeService service;
        SettingsManager manager(service.fetcher());
        // The constructor's load is only posted. Until the queue runs, pending is empty and
        // answer(0) would have no entry to call.
        clock.drain();
        if (!body.isEmpty()) {
            service.answer(0, document(body));
            // A success is applied in a posted block, so reading the budget without this drain
            // would still give 250.
            clock.drain();
        }
        QCOMPARE(manager.tokenBudget(), budget);
        // Reads the budget by property name too, so the property and the getter cannot drift
        // apart.
        QCOMPARE(manager.property("tokenBudget").toLongLong(), budget);
    }

    void constructionLoadsOnTheMainQueue() {
        testsupport::VirtualClock clock;
        FakeService service;
        SettingsManager manager(service.fetcher());
        // The constructor must not call the fetcher itself; the request appears only once the
        // queue has run.
        QCOMPARE(service.pending.size(), 0);
        clock.drain();
        QCOMPARE(service.pending.size(), 1);
        QVERIFY(!manager.settingsLoaded());
        QVERIFY(!manager.settingsModel());
    }

    // Each row applies one load after another; S = success with the fixture, E = success
    // with {}, F = failure.
    void outcomesAccumulate_data() {
        QTest::addColumn<QString>("outcomes");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("loadError");
        // Names the outcome whose document must remain at the end; empty means that no document
        // was ever stored.
        QTest::addColumn<QString>("document");
        QTest::newRow("success") << "S" << true << false << "S";
        QTest::newRow("failure") << "F" << false << true << "";
        QTest::newRow("success then failure keeps the document") << "SF" << true << true << "S";
        // The error flag is not cleared by a later success, so it tells that some load has failed,
        // not that the last one did.
        QTest::newRow("failure then success keeps the error") << "FS" << true << true << "S";
        QTest::newRow("later success replaces the document") << "SE" << true << false << "E";
        QTest::newRow("empty then full") << "ES" << true << false << "S";
    }
    void outcomesAccumulate() {
        QFETCH(QString, outcomes);
        QFETCH(bool, loaded);
        QFETCH(bool, loadError);
        QFETCH(QString, document);
        // The leading :: is needed because the fetched variable named document hides the helper
        // function here.
        const QHash<QString, SettingsModel> documents = {
            {"S", ::document(fixture("settings-document.json"))}, {"E", ::document("{}")}};
        testsupport::VirtualClock clock;
        FakeService service;
        SettingsManager manager(service.fetcher());
        // Letter i answers request i. For "SF", request 0 gets the fixture, then a second load is
        // made and request 1 fails, which leaves loaded and error both true and the fixture still
        // in place.
        for (qsizetype i = 0; i < outcomes.size(); ++i) {
            // The first load was already posted by the constructor; asking again here would shift
            // the indexes.
            if (i > 0)
                manager.loadSettings();
            clock.drain();
            const QString outcome = outcomes.mid(i, 1);
            service.answer(int(i),
                           outcome == "F" ? std::nullopt : std::optional(documents.value(outcome)));
            clock.drain();
        }
        QCOMPARE(manager.settingsLoaded(), loaded);
        QCOMPARE(manager.settingsLoadError(), loadError);
        if (document.isEmpty())
            QVERIFY(!manager.settingsModel());
        else
            QVERIFY(manager.settingsModel() == documents.value(document));
    }

    void completionOrderAroundTheFlags_data() {
        QTest::addColumn<bool>("succeed");
        QTest::newRow("success") << true;
        QTest::newRow("failure") << false;
    }
    void completionOrderAroundTheFlags() {
        QFETCH(bool, succeed);
        testsupport::VirtualClock clock;
        FakeService service;
        SettingsManager manager(service.fetcher());
        QStringList seen;
        // Records the manager's state at the moment the completion runs, which shows what a caller
        // can rely on reading from inside it.
        manager.loadSettings(this, [&](bool ok) {
            seen << QStringLiteral("completion ok=%1 loaded=%2 error=%3 model=%4")
                        .arg(ok)
                        .arg(manager.settingsLoaded())
                        .arg(manager.settingsLoadError())
                        .arg(manager.settingsModel().has_value());
        });
        connect(&manager, &SettingsManager::settingsModelChanged, this, [&] { seen << "model"; });
        connect(&manager, &SettingsManager::settingsLoadedChanged, this, [&] { seen << "loaded"; });
        connect(&manager, &SettingsManager::settingsLoadErrorChanged, this,
                [&] { seen << "error"; });
        clock.drain();
        // Request 0 is the constructor's and stays unanswered, so everything in seen comes from
        // request 1.
        QCOMPARE(service.pending.size(), 2);
        service.answer(1, succeed ? std::optional(document("{}")) : std::nullopt);
        if (succeed) {
            QVERIFY2(seen.isEmpty(), "a success is applied in a posted block");
            clock.drain();
            // On success the model and the loaded flag are both set and announced before the
            // completion runs, so a caller can use the document at once.
            QCOMPARE(seen,
                     (QStringList{"model", "loaded", "completion ok=1 loaded=1 error=0 model=1"}));
        } else {
            // A failure calls the completion directly from the answer, before the error flag is
            // raised; the flag follows in a posted block. A completion must therefore go by its ok
            // argument, since settingsLoadError() still reads false there.
            QCOMPARE(seen, QStringList{"completion ok=0 loaded=0 error=0 model=0"});
            clock.drain();
            QCOMPARE(seen, (QStringList{"completion ok=0 loaded=0 error=0 model=0", "error"}));
        }
    }

    void answersApplyInArrivalOrder() {
        testsupport::VirtualClock clock;
        FakeService service;
        SettingsManager manager(service.fetcher());
        QList<int> firstCalls, secondCalls;
        manager.loadSettings(this, [&](bool ok) { firstCalls << ok; });
        manager.loadSettings(this, [&](bool ok) { secondCalls << ok; });
        clock.drain();
        // Request 0 is the constructor's, 1 belongs to firstCalls and 2 to secondCalls.
        QCOMPARE(service.pending.size(), 3);
        const SettingsModel full = document(fixture("settings-document.json"));
        const SettingsModel empty = document("{}");
        // The later request answers first; the earlier one's answer arrives last and wins.
        service.answer(2, full);
        clock.drain();
        service.answer(1, empty);
        clock.drain();
        QVERIFY(manager.settingsModel() == empty);
        // The constructor's load fails last: it raises the error flag but leaves the stored
        // document alone.
        service.answer(0, std::nullopt);
        clock.drain();
        QVERIFY(manager.settingsModel() == empty);
        QVERIFY(manager.settingsLoadError());
        // One entry holding 1 means the completion ran exactly once, with success. The failure of
        // request 0 reaches neither list.
        QCOMPARE(firstCalls, QList<int>{1});
        QCOMPARE(secondCalls, QList<int>{1});
    }

    void notifiesOnlyOnRealChanges() {
        testsupport::VirtualClock clock;
        FakeService service;
        SettingsManager manager(service.fetcher());
        QSignalSpy model(&manager, &SettingsManager::settingsModelChanged);
        QSignalSpy loaded(&manager, &SettingsManager::settingsLoadedChanged);
        QSignalSpy error(&manager, &SettingsManager::settingsLoadErrorChanged);
        // With the constructor's own load these four make five requests, 0 to 4, all waiting at
        // the same time.
        manager.loadSettings();
        manager.loadSettings();
        manager.loadSettings();
        manager.loadSettings();
        clock.drain();
        service.answer(0, document(fixture("settings-document.json")));
        // Decoded from the same bytes, this document equals the one before it, so applying it must
        // not announce a model change. The second failure below is likewise silent, because the
        // flag is already set.
        service.answer(1, document(fixture("settings-document.json")));
        service.answer(2, std::nullopt);
        service.answer(3, std::nullopt);
        clock.drain();
        QCOMPARE(model.size(), 1);
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(error.size(), 1);
        // A different document is announced again, giving two model signals, while the loaded flag
        // was already true and stays at one.
        service.answer(4, document("{}"));
        clock.drain();
        QCOMPARE(model.size(), 2);
        QCOMPARE(loaded.size(), 1);
    }

    void answerAfterTheManagerIsGoneStillCompletes() {
        testsupport::VirtualClock clock;
        FakeService service;
        QList<int> calls;
        {
            SettingsManager manager(service.fetcher());
            manager.loadSettings(this, [&](bool ok) { calls << ok; });
            // Lets both requests reach the service while the manager still exists; otherwise there
            // would be no request 1 to answer after the block.
            clock.drain();
        }
        // The manager is gone by now, but the completion's context is the test object, which is
        // alive, so the caller must still hear of the success.
        service.answer(1, document("{}"));
        clock.drain();
        QCOMPARE(calls, QList<int>{1});
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
