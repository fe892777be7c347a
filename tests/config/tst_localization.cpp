// SPDX-License-Identifier: GPL-3.0-or-later
#include "Fixtures.h"
#include "IsolatedPreferences.h"
#include "ServiceTexts.h"
#include "VirtualClock.h"
#include "config/DeviceLanguage.h"
#include "config/LocalizationManager.h"
#include "config/LocalizedTextTable.h"
#include "platform/JsonFields.h"
#include "platform/Preferences.h"

#include <QHash>
#include <QSignalSpy>
#include <QTest>

using config::LocalizationCompletion;
using config::LocalizationManager;
using config::LocalizationModel;
using config::LocalizedTextField;
using testsupport::fixture;
using testsupport::fixtureObject;
using testsupport::fixtureWithListValue;

namespace {

// The naming rule written out independently of the table.
QString fieldNameByRule(const QString& key) {
    // A separator is dropped and raises the next character, so "slider_desc_4" becomes
    // "sliderDesc4". In "gpt-4o-description" the raised character is the digit 4, which has no
    // upper case, and the flag is cleared right after it, so the "o" stays small and the result is
    // "gpt4oDescription".
    QString name;
    bool upper = false;
    for (const QChar c : key) {
        if (c == u'_' || c == u'-') {
            upper = true;
            continue;
        }
        name += upper ? c.toUpper() : c;
        upper = false;
    }
    return name;
}

// Keys whose field differs from what fieldNameByRule gives: "web_searching" would give
// "webSearching", but the table's field is "webSeaching". The spellings here must match the table
// letter for letter. The list is checked in both directions, so an entry that follows the rule, or
// whose key is not in the table, fails the test just as a missing entry does.
const QHash<QString, QString> namedOtherwise = {
    {"kid_profile_date_of_bith_placeholder", "kidProfileDateOfBirthPlaceholder"},
    {"nav_title_update_profile", "navTitleUpdateKidProfile"},
    {"chat_delete_popup_button", "chatDeletePopupOkButton"},
    {"profile_delete_popup_button", "profileDeletePopupOkButton"},
    {"user_delete_popup_button", "userDeletePopupOkButton"},
    {"feedback_placeholder", "feedBackPlaceholder"},
    {"feedback_attachment_placeholder", "feedBackAttachmentPlaceholder"},
    {"camera_permission_alert_button", "cameraPermissionAlertOkButton"},
    {"watch_ios_connection_error_title", "watchIOSConnectionErrorTitle"},
    {"watch_ios_connection_error_message", "watchIOSConnectionErrorMessage"},
    {"watch_ios_connection_error_button", "watchIOSConnectionErrorButton"},
    {"web_searching", "webSeaching"},
    {"file_searching", "fileSeaching"},
    {"thinking_seconds_text", "thinkingSecondText"},
};

// Gives nullopt when the body is rejected, which lets tests tell a refused document from an
// accepted one that merely has no list.
std::optional<LocalizationModel> decode(const QByteArray& body) {
    return platform::json::decodeBody<LocalizationModel>(body);
}

// For bodies a test relies on being valid: value() throws std::bad_optional_access if the document
// is rejected, so a bad fixture cannot pass for a failed request.
LocalizationModel document(const QByteArray& json) {
    return decode(json).value();
}

// Stands in for the settings service: keeps each request until the test answers it.
struct FakeService {
    // One fetch the manager has made, with the completion it waits on.
    struct Request {
        QString languageCode;
        LocalizationCompletion done;
    };
    // In the order the fetches arrive. Answering does not remove an entry, so an index keeps
    // naming the same request for the rest of a test unless the test clears the list.
    QList<Request> pending;
    // The returned function captures this, so the service has to outlive the manager's use of it.
    // The tests declare the service before the manager, which destroys the manager first. The
    // context object passed as the second argument is ignored here.
    LocalizationManager::Fetcher fetcher() {
        return [this](const QString& code, QObject*, LocalizationCompletion done) {
            pending.append({code, std::move(done)});
        };
    }
    // Passing nullopt reports a failed request; the success flag is derived from the model, so the
    // two cannot contradict each other. The index must refer to a fetch that has already been
    // made, which usually means draining the clock first.
    void answer(int index, const std::optional<LocalizationModel>& model) {
        pending[index].done(model.has_value(), model);
    }
};

} // namespace

// Covers the text table, the decoding of localization documents, the choice of language and the
// manager's handling of answers. Qt Test runs the private slots, and a slot ending in _data
// supplies the rows for the slot of the same name. Manager tests share a pattern: build a
// VirtualClock, a FakeService and a manager, drain the clock so that posted fetches reach the
// service, answer by index, then drain again so that the answer takes effect.
class TestLocalization : public QObject {
    Q_OBJECT

    testsupport::IsolatedPreferences preferences_;
    // Path of the preferences file for the current test run, kept so that defaultLanguageChoice
    // can write to the same file through a second store.
    QString preferencesFile_;

private slots:
    // A failure here stops the whole run, so no test works without its isolated preferences.
    void initTestCase() { QVERIFY(preferences_.isValid()); }

    // Runs before every test function and every data row. The fresh file keeps a stored language
    // from reaching the next row, and resetting the source undoes what deviceLanguageCode and
    // defaultLanguageChoice install. Tests that set nothing themselves can therefore count on the
    // manager's first request being for "en".
    void init() {
        preferencesFile_ = preferences_.useFreshFile();
        config::setPreferredLanguagesSource([] { return QStringList{"en-GB"}; });
    }

    // Replaces whatever source the last test installed, so that none of the test lambdas stays
    // registered.
    void cleanupTestCase() { config::setPreferredLanguagesSource({}); }

    void fieldNamesFollowTheRuleOrTheExceptions() {
        QSet<QString> keys, fields, renamed;
        int keyed = 0;
        for (const LocalizedTextField& entry : config::localizedTextFields()) {
            const QString field = QString::fromLatin1(entry.field);
            // Uniqueness is checked before keyless entries are skipped, so a keyless field may not
            // share its name with a keyed one either.
            QVERIFY2(!fields.contains(field), qPrintable(field));
            fields.insert(field);
            if (!entry.key)
                continue;
            ++keyed;
            const QString key = QString::fromLatin1(entry.key);
            QVERIFY2(!keys.contains(key), qPrintable(key));
            keys.insert(key);
            // The exception list takes precedence and the rule is the default for all other keys.
            const QString expected = namedOtherwise.value(key, fieldNameByRule(key));
            QVERIFY2(field == expected, qPrintable(key + " -> " + field + ", not " + expected));
            // Collects the keys that really depart from the rule, judged from the table alone, for
            // the comparison with the exception list below.
            if (field != fieldNameByRule(key))
                renamed.insert(key);
        }
        // The loop sees just what the table holds, so a dropped entry would go unnoticed without
        // this fixed count. It has to change whenever a keyed text is added or removed; keyless
        // fields do not count.
        QCOMPARE(keyed, 362);
        const QStringList exceptionKeys = namedOtherwise.keys();
        QCOMPARE(renamed, QSet<QString>(exceptionKeys.begin(), exceptionKeys.end()));
    }

    // Pins the order of the table as well as its content: which fields have no key, in which order
    // they come, and which keyed entries they follow.
    void keylessFieldsSitWhereDeclared() {
        const auto fields = config::localizedTextFields();
        QStringList keyless;
        QStringList before;
        for (qsizetype i = 0; i < qsizetype(fields.size()); ++i) {
            if (fields[i].key)
                continue;
            keyless << QString::fromLatin1(fields[i].field);
            // Records the key in front of a run of keyless fields, once per run, because later
            // fields of the run have a keyless neighbour before them. The two expected keys mean
            // that the keyless fields form two runs, one after "slider_desc_4" and one after
            // "response_waiting".
            if (i > 0 && fields[i - 1].key)
                before << QString::fromLatin1(fields[i - 1].key);
        }
        QCOMPARE(keyless,
                 (QStringList{"sliderTitle5", "sliderDesc5", "like", "dislike", "comment",
                              "copyToastMessage", "likeToastMessage", "dislikeToastMessage",
                              "feedbackToastMessage", "contactEmailHolder"}));
        QCOMPARE(before, (QStringList{"slider_desc_4", "response_waiting"}));
        QCOMPARE(QString::fromLatin1(fields.front().key), QString("create_account"));
        QCOMPARE(QString::fromLatin1(fields.back().key), QString("badge_benchmark"));
    }

    // Marking a second text as required would make every document without it be rejected as a
    // whole, so the set is pinned here. The effect on decoding is checked in
    // documentsAcceptedOrRejected.
    void onlyThePrivacyPolicyContentIsRequired() {
        QStringList required;
        for (const LocalizedTextField& entry : config::localizedTextFields())
            if (entry.presence == LocalizedTextField::Presence::Required)
                required << QString::fromLatin1(entry.key);
        QCOMPARE(required, QStringList{"privacy_policy_content"});
    }

    // Compares the decoded model with the raw JSON of the same fixture, so the expected texts come
    // from the document and not from the table under test.
    void everyKeyOfTheFullDocumentIsDecoded() {
        const QJsonObject list = fixtureObject("localization-en.json").value("list").toObject();
        const std::optional<LocalizationModel> model = decode(fixture("localization-en.json"));
        QVERIFY(model && model->list);
        QCOMPARE(model->lang, std::optional<QString>("en"));
        int present = 0;
        for (const LocalizedTextField& entry : config::localizedTextFields()) {
            const QString field = QString::fromLatin1(entry.field);
            if (!entry.key) {
                // A field without a key has nothing to be read from, so it stays absent even in
                // the full document.
                QCOMPARE(model->list->byField(field), std::nullopt);
                continue;
            }
            const QString key = QString::fromLatin1(entry.key);
            QVERIFY2(list.contains(key), qPrintable(key));
            const std::optional<QString> expected = list.value(key).toString();
            // Both ways of looking up a text must lead to the same value, including for fields
            // whose name departs from the rule.
            QCOMPARE(model->list->byKey(key), expected);
            QCOMPARE(model->list->byField(field), expected);
            ++present;
        }
        // Every keyed entry was found in the list above, so equal counts mean that the document
        // also has no key the table lacks.
        QCOMPARE(present, list.size());
    }

    // The local service serves every text of the table in each of its languages, and the
    // watch reads them by key and by field; a screen can only show a text of the table.
    void serviceServesEveryText_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("en") << "en";
        QTest::newRow("de") << "de";
        QTest::newRow("tr") << "tr";
    }
    void serviceServesEveryText() {
        QFETCH(QString, code);
        const std::optional<LocalizationModel> model =
            decode(testsupport::serviceLocalization(code));
        QVERIFY(model && model->list);
        QCOMPARE(model->lang, std::optional(code));
        for (const LocalizedTextField& entry : config::localizedTextFields()) {
            if (!entry.key)
                continue;
            const QString key = QString::fromLatin1(entry.key);
            const std::optional<QString> text = model->list->byKey(key);
            // Stricter than decoding, which accepts empty texts: a text made of blanks fails here,
            // and the message names the language and the key.
            QVERIFY2(text && !text->trimmed().isEmpty(), qPrintable(code + ": " + key));
            QCOMPARE(model->list->byField(QString::fromLatin1(entry.field)), text);
        }
    }

    // The column hasList is looked at just for accepted documents; in rejected rows its value has
    // no effect.
    void documentsAcceptedOrRejected_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("hasList");
        const QString tr = "localization-tr.json";
        QTest::newRow("english") << fixture("localization-en.json") << true << true;
        QTest::newRow("turkish, partial") << fixture(tr) << true << true;
        // The required privacy text is demanded inside a list, not of the document, so a body
        // without a list, or with a null one, is accepted.
        QTest::newRow("empty object") << QByteArray("{}") << true << false;
        QTest::newRow("list null") << QByteArray(R"({"lang":"de","list":null})") << true << false;
        QTest::newRow("status and lang only")
            << QByteArray(R"({"status":"error","lang":"xx"})") << true << false;
        // For the required text, absent and null both reject the whole document, while an empty
        // string counts as present.
        QTest::newRow("privacy content missing")
            << fixtureWithListValue(tr, "privacy_policy_content", QJsonValue::Undefined) << false
            << false;
        QTest::newRow("privacy content null")
            << fixtureWithListValue(tr, "privacy_policy_content", QJsonValue::Null) << false
            << false;
        QTest::newRow("privacy content empty")
            << fixtureWithListValue(tr, "privacy_policy_content", "") << true << true;
        QTest::newRow("only the privacy content")
            << QByteArray(R"({"list":{"privacy_policy_content":"x"}})") << true << true;
        // One known text of the wrong type rejects the whole document, rather than dropping that
        // text alone. Null is different: for an optional text it is accepted, as a row below
        // shows.
        QTest::newRow("text holding a number")
            << fixtureWithListValue(tr, "watch_send_button", 1) << false << false;
        QTest::newRow("hyphenated key holding a bool")
            << fixtureWithListValue(tr, "gpt-4o-description", true) << false << false;
        QTest::newRow("text holding null")
            << fixtureWithListValue(tr, "watch_send_button", QJsonValue::Null) << true << true;
        // Keys outside the table are ignored whatever they hold, so a service can add entries
        // without breaking the decoding.
        QTest::newRow("unknown key of any type")
            << fixtureWithListValue(tr, "promo", QJsonObject{{"a", 1}}) << true << true;
        QTest::newRow("lang not text") << QByteArray(R"({"lang":1})") << false << false;
        QTest::newRow("list is text") << QByteArray(R"({"list":"x"})") << false << false;
        QTest::newRow("not json") << QByteArray("Service Unavailable") << false << false;
        QTest::newRow("empty body") << QByteArray() << false << false;
    }
    void documentsAcceptedOrRejected() {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(bool, hasList);
        const std::optional<LocalizationModel> model = decode(body);
        QCOMPARE(model.has_value(), ok);
        if (ok)
            QCOMPARE(bool(model->list), hasList);
    }

    // Plants keys that could be mistaken for the keyless fields, both in the underscore form that
    // the naming rule would turn into the field name and as the field name itself. None of them
    // may fill the field.
    void keylessFieldsStayAbsent() {
        QJsonObject root = fixtureObject("localization-tr.json");
        QJsonObject list = root.value("list").toObject();
        for (const char* key :
             {"slider_title_5", "slider_desc_5", "like", "dislike", "comment", "copy_toast_message",
              "like_toast_message", "dislike_toast_message", "feedback_toast_message",
              "contact_email_holder", "sliderTitle5", "contactEmailHolder"})
            list.insert(key, "lookalike");
        // The list was taken out as a copy, so the planted keys reach the document only once it is
        // put back.
        root.insert("list", list);
        const std::optional<LocalizationModel> model = decode(QJsonDocument(root).toJson());
        QVERIFY(model && model->list);
        for (const char* field : {"sliderTitle5", "sliderDesc5", "like", "dislike", "comment",
                                  "copyToastMessage", "likeToastMessage", "dislikeToastMessage",
                                  "feedbackToastMessage", "contactEmailHolder"})
            QVERIFY2(!model->list->byField(QString::fromLatin1(field)), field);
    }

    void textWithFallback_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QByteArray tr = fixture("localization-tr.json");
        QTest::newRow("nothing loaded") << QByteArray() << "watch_main_title"
                                        << "Type below to get answers";
        QTest::newRow("no list") << QByteArray(R"({"lang":"tr"})") << "watch_main_title"
                                 << "Type below to get answers";
        QTest::newRow("text present") << tr << "watch_send_button" << QString::fromUtf8("Gönder");
        // An empty text is a text: it is returned as it is, and the fallback is used just when
        // nothing is there.
        QTest::newRow("present but empty") << tr << "watch_clear_button"
                                           << "";
        QTest::newRow("text missing") << tr << "watch_limit_error_title_x"
                                      << "Type below to get answers";
        // The rule would turn this key into "watchIosConnectionErrorTitle", but the field is
        // "watchIOSConnectionErrorTitle". A lookup that derived the field name from the key would
        // miss it and return the fallback.
        QTest::newRow("renamed field, by key")
            << tr << "watch_ios_connection_error_title" << QString::fromUtf8("Bağlantı Hatası");
    }
    void textWithFallback() {
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        testsupport::VirtualClock clock;
        FakeService service;
        LocalizationManager manager(service.fetcher());
        // The fetch made by the construction is posted, so request 0 exists only after this drain.
        clock.drain();
        // An empty body stands for no answer at all, not for an empty one; the request is left
        // pending and the manager has no texts.
        if (!body.isEmpty()) {
            service.answer(0, document(body));
            clock.drain();
        }
        QCOMPARE(manager.text(key, "Type below to get answers"), expected);
        QString invoked;
        // Repeats the lookup by method name through the meta-object system, which fails if text()
        // is no longer invokable or its parameter types change.
        QVERIFY(QMetaObject::invokeMethod(&manager, "text", Q_RETURN_ARG(QString, invoked),
                                          Q_ARG(QString, key),
                                          Q_ARG(QString, "Type below to get answers")));
        QCOMPARE(invoked, expected);
    }

    // The code is the part of the first preferred identifier before a hyphen or underscore, so
    // "zh-Hans-CN" gives "zh". An empty list, an empty identifier and the "C" locale all give
    // "en".
    void deviceLanguageCode_data() {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("code");
        QTest::newRow("de-DE") << QStringList{"de-DE", "en-US"} << "de";
        QTest::newRow("pt-BR") << QStringList{"pt-BR"} << "pt";
        QTest::newRow("first wins") << QStringList{"tr-TR", "de-DE"} << "tr";
        QTest::newRow("script and region") << QStringList{"zh-Hans-CN"} << "zh";
        QTest::newRow("underscore form") << QStringList{"fr_CA"} << "fr";
        QTest::newRow("none") << QStringList{} << "en";
        QTest::newRow("C locale") << QStringList{"C"} << "en";
        QTest::newRow("empty identifier") << QStringList{""} << "en";
    }
    void deviceLanguageCode() {
        QFETCH(QStringList, preferred);
        QFETCH(QString, code);
        config::setPreferredLanguagesSource([preferred] { return preferred; });
        QCOMPARE(config::deviceLanguageCode(), code);
    }

    // In the stored column nullopt means that nothing was saved. A saved empty string is
    // different: it wins over the device language and is even sent as the language code of the
    // request.
    void defaultLanguageChoice_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stored wins")
            << std::optional<QString>("tr") << QStringList{"de-DE"} << "tr";
        QTest::newRow("stored empty is used")
            << std::optional<QString>("") << QStringList{"de-DE"} << "";
        QTest::newRow("device language")
            << std::optional<QString>() << QStringList{"de-DE"} << "de";
        QTest::newRow("nothing at all") << std::optional<QString>() << QStringList{} << "en";
    }
    void defaultLanguageChoice() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QStringList, preferred);
        QFETCH(QString, expected);
        const QString file = preferencesFile_;
        if (stored) {
            // Written by another store and read back from the file, as after a restart.
            platform::Preferences writer(file);
            writer.setValue(platform::defaultLanguagePreference, *stored);
            // The value must be in the file before the shared store is pointed at it on the next
            // line, since the manager is to find it there.
            writer.sync();
            platform::Preferences::setSharedFile(file);
        }
        config::setPreferredLanguagesSource([preferred] { return preferred; });
        testsupport::VirtualClock clock;
        FakeService service;
        LocalizationManager manager(service.fetcher());
        QCOMPARE(manager.defaultLanguage(), expected);
        // The default language is known as soon as the manager is built, but its request is posted
        // and reaches the service when the clock is drained.
        QCOMPARE(service.pending.size(), 0);
        clock.drain();
        QCOMPARE(service.pending.size(), 1);
        QCOMPARE(service.pending[0].languageCode, expected);
    }

    void lastAnswerDecides() {
        testsupport::VirtualClock clock;
        FakeService service;
        LocalizationManager manager(service.fetcher());
        // Called before the clock has run, yet the construction's fetch still comes first, because
        // posted work keeps its order. That is why index 0 is "en" and index 1 is "tr".
        manager.loadLocalization("tr");
        clock.drain();
        QCOMPARE(service.pending.size(), 2);
        QCOMPARE(service.pending[0].languageCode, QString("en"));
        QCOMPARE(service.pending[1].languageCode, QString("tr"));
        service.answer(1, document(fixture("localization-tr.json")));
        clock.drain();
        QCOMPARE(manager.currentLanguageCode(), QString("tr"));
        QCOMPARE(manager.text("watch_send_button", "Send"), QString::fromUtf8("Gönder"));
        // The construction's answer arrives after the sign-in's and replaces it.
        service.answer(0, document(fixture("localization-en.json")));
        // Answers take effect in the order they arrive, not in the order of the requests. The
        // older "en" request is answered last, so both the language code and the texts switch from
        // Turkish to English.
        clock.drain();
        QCOMPARE(manager.currentLanguageCode(), QString("en"));
        QCOMPARE(manager.text("watch_clear_button", "Clear"), QString("New chat"));
        QVERIFY(manager.localizationLoaded());
        QVERIFY(!manager.localizationLoadError());
    }

    // Each letter is one load and its answer: F fails, T delivers the Turkish document and N
    // delivers a document that names its language but has no list.
    void outcomesAccumulate_data() {
        QTest::addColumn<QString>("outcomes");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("loadError");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("sendButton");
        QTest::newRow("failure") << "F" << false << true << ""
                                 << "Send";
        // A failure sets the error flag but leaves the loaded flag, the language and the texts
        // from the earlier success in place.
        QTest::newRow("success then failure")
            << "TF" << true << true << "tr" << QString::fromUtf8("Gönder");
        // A success does not clear the error flag, so loaded and error can both be true; the error
        // means that some load has failed, not that the last one did.
        QTest::newRow("failure then success")
            << "FT" << true << true << "tr" << QString::fromUtf8("Gönder");
        QTest::newRow("list absent") << "N" << true << false << "tr"
                                     << "Send";
        // A new model replaces the old one as a whole. The Turkish texts are gone after a document
        // without a list, and the lookup falls back to "Send".
        QTest::newRow("texts then no list") << "TN" << true << false << "tr"
                                            << "Send";
    }
    void outcomesAccumulate() {
        QFETCH(QString, outcomes);
        QFETCH(bool, loaded);
        QFETCH(bool, loadError);
        QFETCH(QString, language);
        QFETCH(QString, sendButton);
        const QHash<QString, LocalizationModel> documents = {
            {"T", document(fixture("localization-tr.json"))}, {"N", document(R"({"lang":"tr"})")}};
        testsupport::VirtualClock clock;
        FakeService service;
        LocalizationManager manager(service.fetcher());
        clock.drain();
        // Discards the construction's request unanswered, so that outcome i belongs to request i:
        // in "TF", T answers index 0 and F answers index 1.
        service.pending.clear();
        for (qsizetype i = 0; i < outcomes.size(); ++i) {
            manager.loadLocalization("tr");
            clock.drain();
            const QString outcome = outcomes.mid(i, 1);
            service.answer(int(i),
                           outcome == "F" ? std::nullopt : std::optional(documents.value(outcome)));
            clock.drain();
        }
        QCOMPARE(manager.localizationLoaded(), loaded);
        QCOMPARE(manager.localizationLoadError(), loadError);
        QCOMPARE(manager.currentLanguageCode(), language);
        QCOMPARE(manager.text("watch_send_button", "Send"), sendButton);
    }

    // Answering a request changes nothing by itself; the manager's state and signals follow when
    // the clock is next drained. The signals are collected in one list so that their order can be
    // checked too.
    void answerIsAppliedInAPostedBlock() {
        testsupport::VirtualClock clock;
        FakeService service;
        LocalizationManager manager(service.fetcher());
        QStringList seen;
        connect(&manager, &LocalizationManager::localizationModelChanged, this,
                [&] { seen << "model"; });
        connect(&manager, &LocalizationManager::localizationLoadedChanged, this,
                [&] { seen << "loaded"; });
        connect(&manager, &LocalizationManager::currentLanguageCodeChanged, this,
                [&] { seen << "language"; });
        connect(&manager, &LocalizationManager::localizationLoadErrorChanged, this,
                [&] { seen << "error"; });
        manager.loadLocalization("tr");
        clock.drain();
        service.answer(1, std::nullopt);
        // The failure has been delivered, but no signal may be sent from inside the completion
        // call.
        QVERIFY(seen.isEmpty());
        clock.drain();
        QCOMPARE(seen, QStringList{"error"});
        service.answer(0, document(fixture("localization-en.json")));
        QCOMPARE(seen, QStringList{"error"});
        clock.drain();
        // The successful answer signals the model first, then loaded, then the language. No second
        // "error" appears, since the flag set by the failure does not change.
        QCOMPARE(seen, (QStringList{"error", "model", "loaded", "language"}));
    }

    // There are four requests here: the construction's and the three below. Two equal documents
    // and two failures arrive, and each property may signal just once.
    void notifiesOnlyOnRealChanges() {
        testsupport::VirtualClock clock;
        FakeService service;
        LocalizationManager manager(service.fetcher());
        QSignalSpy model(&manager, &LocalizationManager::localizationModelChanged);
        QSignalSpy loaded(&manager, &LocalizationManager::localizationLoadedChanged);
        QSignalSpy language(&manager, &LocalizationManager::currentLanguageCodeChanged);
        QSignalSpy error(&manager, &LocalizationManager::localizationLoadErrorChanged);
        manager.loadLocalization("en");
        manager.loadLocalization("en");
        manager.loadLocalization("en");
        clock.drain();
        service.answer(0, document(fixture("localization-en.json")));
        // Decoded separately from the first document but equal in content, so the model has to be
        // compared by value for this answer to stay silent.
        service.answer(1, document(fixture("localization-en.json")));
        service.answer(2, std::nullopt);
        service.answer(3, std::nullopt);
        // One drain applies all four answers in turn. The second document and the second failure
        // leave every property as it was, which is why each spy below counts 1.
        clock.drain();
        QCOMPARE(model.size(), 1);
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(language.size(), 1);
        QCOMPARE(error.size(), 1);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// the moc output, which a class with Q_OBJECT needs when it is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestLocalization)
#include "tst_localization.moc"
