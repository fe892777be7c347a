// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceOptions.h"
#include "store/Documents.h"
#include "store/Store.h"
#include "store/Tokens.h"
#include "store/UserDocument.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace service;

namespace {

// The mask drops the file type and keeps the permission bits: a regular file's 0100600 becomes
// 0600. A file that can't be examined gives -1, which equals no mode, so a missing file fails the
// comparison.
int modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Bytes that are no JSON object give an empty object. Its fields are then undefined, so the checks
// on them fail without a separate parse check.
QJsonObject jsonOf(const QByteArray& bytes) {
    return QJsonDocument::fromJson(bytes).object();
}

// The settings fields and their JSON types, as the watch decodes them.
const QList<QPair<const char*, QJsonValue::Type>> settingsFields = {
    {"avatar", QJsonValue::Array},
    {"max_token", QJsonValue::Double},
    {"custom_instructions", QJsonValue::Bool},
    {"slider_count", QJsonValue::Double},
    {"slider_image", QJsonValue::Array},
    {"onboard_count", QJsonValue::Double},
    {"onboard_image", QJsonValue::Array},
    {"how_to_count", QJsonValue::Double},
    {"how_to_image", QJsonValue::Array},
    {"gpt4_premium_daily", QJsonValue::Double},
    {"gpt4_premium_monthly", QJsonValue::Double},
    {"gpt4_premium_total", QJsonValue::Double},
    {"dalle_premium_daily", QJsonValue::Double},
    {"dalle_premium_monthly", QJsonValue::Double},
    {"dalle_premium_total", QJsonValue::Double},
    {"action_show", QJsonValue::Bool},
    {"category_cache_clear", QJsonValue::Bool},
    {"shake_active", QJsonValue::Bool},
    {"rate_gpt4_limit", QJsonValue::Double},
    {"rate_dalle_limit", QJsonValue::Double},
    {"rate_hour", QJsonValue::Double},
    {"rate_on", QJsonValue::Bool},
    {"wembrin_daily_right", QJsonValue::String},
    {"empty_liked_image", QJsonValue::String},
    {"popup_image", QJsonValue::String},
    {"settings_all_popup", QJsonValue::Bool},
    {"settings_popup_image", QJsonValue::String},
    {"settings_all_url", QJsonValue::String},
    {"show_rating", QJsonValue::Bool},
    {"analyze", QJsonValue::Double},
    {"badge_notification", QJsonValue::Bool},
    {"location_question_show", QJsonValue::Bool},
    {"profile_question_show", QJsonValue::Bool},
    {"search", QJsonValue::Bool},
    {"thinking", QJsonValue::Bool},
    {"default_model", QJsonValue::String},
    {"default_model_name", QJsonValue::String},
    {"file_search", QJsonValue::Bool},
    {"thinking_summary_stop", QJsonValue::Bool},
    {"thinking_title_stop", QJsonValue::Bool},
    {"default_model_all", QJsonValue::String},
    {"analyse_timeout", QJsonValue::Double},
    {"main_supported_models", QJsonValue::String},
    {"main_default_model", QJsonValue::String},
    {"openai-icon", QJsonValue::String},
    {"xai-icon", QJsonValue::String},
    {"google-icon", QJsonValue::String},
    {"anthropic-icon", QJsonValue::String},
    {"meta-icon", QJsonValue::String},
    {"transcription", QJsonValue::Bool},
    {"transcription_on_device", QJsonValue::Bool},
};

// Texts that have to differ from the English ones in both translations. A key belongs here only if
// no translation is rightly spelled like the English.
const QStringList watchKeys = {
    "watch_main_title",
    "watch_type_here",
    "watch_send_button",
    "watch_clear_button",
    "watch_limit_error_title",
    "watch_limit_error_message",
    "watch_ios_connection_error_title",
    "watch_ios_connection_error_message",
};

// One key to a line; the line break at the file's end adds no empty key. A missing file stops the
// whole program, because an empty list would let the loop over the keys pass without checking
// anything.
QStringList localizationKeys() {
    QFile file(QFINDTESTDATA("localization-keys.txt"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("localization-keys.txt is missing");
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// Tests that need no file open ":memory:", a SQLite database that is private to its connection and
// gone with it. The others use a temporary folder, so no test sees another's users.
class ServiceStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tokensAreRandomAndHashed() {
        const QString a = newToken();
        const QString b = newToken();
        QVERIFY(a != b);
        // 256 bits at 6 bits a character need 42.7, so 43 characters, without the padding that
        // would make it 44.
        QCOMPARE(a.size(), 43); // 32 bytes, base64url
        QCOMPARE(tokenHash(a).size(), 64);
        // The well-known SHA-256 of "abc" in lower case hex. It pins the algorithm and the
        // spelling: with either changed, the hashes already in a database would no longer match
        // their tokens.
        QCOMPARE(tokenHash("abc"),
                 QString("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    void tokenSignsInAndIsNeverStoredInTheClear() {
        QTemporaryDir dir;
        const QString path = dir.filePath("service.sqlite3");
        QString token;
        qint64 id = 0;
        {
            // The block closes the store before the file is opened again and read, so the lookups
            // below rely on what was written to disk and not on anything kept in memory.
            Store store(path);
            const std::optional<UserRecord> user = store.registerUser({"watch-1", "", "", "de"});
            QVERIFY(user);
            id = user->id;
            token = store.issueToken(id);
            QCOMPARE(store.userByToken(token)->id, id);
            QVERIFY(!store.userByToken(token + "x"));
            QVERIFY(!store.userByToken(tokenHash(token))); // the hash is no token
        }
        Store reopened(path);
        QCOMPARE(reopened.userByToken(token)->languageCode, QString("de"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are searched, whatever table or column they belong to. Finding the hash
        // proves that the search covers the stored token data, without which not finding the token
        // would say little.
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains(token.toLatin1()));
        QVERIFY(bytes.contains(tokenHash(token).toLatin1()));
    }

    // Users and token hashes are private to this user: the database is 0600 from its first
    // byte whatever the umask, and one an older version left open (or a journal beside it)
    // is tightened.
    void databaseFileIsPrivate_data() {
        QTest::addColumn<bool>("leftOpen");
        QTest::newRow("made new") << false;
        QTest::newRow("left open by an older version") << true;
    }
    void databaseFileIsPrivate() {
        QFETCH(bool, leftOpen);
        // With this mask an ordinary new file would get 0644, so a mode of 0600 has to come from
        // the store itself. The mask belongs to the whole process; the guard restores it even when
        // a failed check returns early.
        const mode_t mask = ::umask(022);
        const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
        QTemporaryDir dir;
        const QString path = dir.filePath("service.sqlite3");
        // A store is made and closed first so that a real database is there to be opened again.
        // The file beside it is empty and made by hand, and both are then opened up to 0644.
        if (leftOpen) {
            { Store older(path); }
            QFile journal(path + "-wal"); // a rollback database ignores it
            QVERIFY(journal.open(QIODevice::WriteOnly));
            journal.close();
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
            QVERIFY(::chmod(QFile::encodeName(path + "-wal").constData(), 0644) == 0);
        }
        {
            Store store(path);
            // Looked at while the store is open and before this test writes a user, then again
            // after closing, so neither writing nor closing may loosen the mode.
            QCOMPARE(modeOf(path), 0600);
            const qint64 id = store.registerUser({"watch-1", "", "", "en"})->id;
            store.issueToken(id);
        }
        QCOMPARE(modeOf(path), 0600);
        if (leftOpen)
            QCOMPARE(modeOf(path + "-wal"), 0600);
        // This also catches files beside the database that the test doesn't know by name. Hidden
        // ones have to be asked for, as QDir leaves them out otherwise.
        for (const QFileInfo& file : QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden))
            QVERIFY2(modeOf(file.filePath()) == 0600, qPrintable(file.fileName()));
    }

    void deviceRegistersOnce() {
        Store store(":memory:");
        QVERIFY(store.registerUser({"same", "", "", "en"}));
        // The second registration differs in address and language. It must be refused without
        // touching the first record, which the unchanged "en" below shows.
        QVERIFY(!store.registerUser({"same", "a@b.c", "", "tr"}));
        QCOMPARE(store.userByDevice("same")->languageCode, QString("en"));
        QVERIFY(!store.userByDevice("other"));
    }

    void chatsBelongToTheirUser() {
        Store store(":memory:");
        const qint64 alice = store.registerUser({"a", "", "", "en"})->id;
        const qint64 bob = store.registerUser({"b", "", "", "en"})->id;
        const ChatRecord chat = store.createChat(alice, "title", 99);
        QCOMPARE(store.chat(chat.id, alice)->maxToken, 99);
        // The lookup takes the user along with the chat's id, and another user's chat gives the
        // same empty result as one that doesn't exist.
        QVERIFY(!store.chat(chat.id, bob));
        // Chat ids rise across users, not for each user separately.
        QVERIFY(store.createChat(bob, "t", 1).id > chat.id);
    }

    void messagesIncreaseAndKeepTheirOrder() {
        Store store(":memory:");
        const qint64 user = store.registerUser({"a", "", "", "en"})->id;
        const qint64 first = store.createChat(user, "one", 250).id;
        const qint64 second = store.createChat(user, "two", 250).id;
        QList<qint64> ids;
        // Even numbers go to the first chat and odd ones to the second: the first holds m0, m2 and
        // m4, the second m1 and m3. The ids come from one sequence although the chats take turns.
        for (int i = 0; i < 5; ++i)
            ids.append(store.addMessage(i % 2 ? second : first,
                                        {0, "user", QString("m%1").arg(i), "text", {}, 0}));
        QVERIFY(std::is_sorted(ids.begin(), ids.end()));
        // is_sorted accepts equal neighbours, so this second check is needed to show that the ids
        // strictly increase.
        QCOMPARE(std::adjacent_find(ids.begin(), ids.end()), ids.end());
        // The limit picks the newest messages, but they come oldest first: two out of m0, m2, m4
        // are m2 and then m4.
        const QList<MessageRecord> recent = store.recentMessages(first, 2);
        QCOMPARE(recent.size(), 2);
        QCOMPARE(recent[0].text, QString("m2"));
        QCOMPARE(recent[1].text, QString("m4"));
        // The text changes in place: the message stays the newest of its chat.
        store.setMessageText(recent[1].id, "changed");
        QCOMPARE(store.recentMessages(first, 1).first().text, QString("changed"));
    }

    void unreadableDatabaseFailsClearly() {
        QTemporaryDir dir;
        // SQLite makes a missing file but not missing folders, so opening fails. The constructor
        // has to throw, so that no caller gets a store without a database.
        QVERIFY_THROWS_EXCEPTION(std::exception, Store(dir.filePath("no/such/dir/db")));
    }

    void settingsHaveEveryFieldWithItsType() {
        const Documents documents({}, std::nullopt);
        const QJsonObject settings = jsonOf(documents.settings());
        QVERIFY(settings.value("status").isString());
        const QJsonObject list = settings.value("list").toObject();
        // A missing field has the type Undefined, which the table doesn't contain, so this check
        // covers presence as well as type.
        for (const auto& [key, type] : settingsFields)
            QVERIFY2(list.value(key).type() == type, key);
        // An empty list passes; what counts is that each element there is has an image as a
        // string.
        for (const char* images : {"avatar", "slider_image", "onboard_image", "how_to_image"})
            for (const QJsonValue& element : list.value(images).toArray())
                QVERIFY(element.toObject().value("image").isString());
        // The budget in the document and the one the accessor gives must agree, here for the
        // built-in value and below for a given one.
        QCOMPARE(list.value("max_token").toInteger(), documents.maxToken());
        QVERIFY(list.value("gpt4_premium_daily").toInteger() >= 100); // generous by default
    }

    void quotasAndBudgetCanBeSet() {
        // The zero is chosen on purpose: it has to arrive as a quota of 0 and not be taken for
        // "not set", which would bring back the default.
        const Documents documents({{"gpt4_premium_daily", 3}, {"analyze", 0}}, 64);
        const QJsonObject list = jsonOf(documents.settings()).value("list").toObject();
        QCOMPARE(list.value("gpt4_premium_daily").toInteger(), 3);
        QCOMPARE(list.value("analyze").toInteger(), 0);
        QCOMPARE(list.value("max_token").toInteger(), 64);
        QCOMPARE(documents.maxToken(), 64);
        // A quota that wasn't given keeps its default. It is compared with a fresh document and
        // not with a number, so the default can change without touching this test.
        QCOMPARE(
            list.value("gpt4_premium_monthly").toInteger(),
            jsonOf(Documents({}, {}).settings()).value("list")["gpt4_premium_monthly"].toInteger());
    }

    void localizationIsCompleteForEachLanguage_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("en") << "en";
        QTest::newRow("tr") << "tr";
        QTest::newRow("de") << "de";
    }
    void localizationIsCompleteForEachLanguage() {
        QFETCH(QString, code);
        const Documents documents({}, std::nullopt);
        const std::optional<QByteArray> document = documents.localization(code);
        QVERIFY(document);
        const QJsonObject object = jsonOf(*document);
        QCOMPARE(object.value("lang").toString(), code);
        const QJsonObject list = object.value("list").toObject();
        const QStringList keys = localizationKeys();
        // Guards against a shortened key list, with which the loop would check less and still
        // pass. The number has to change together with the file.
        QCOMPARE(keys.size(), 339);
        // A missing key is no string and fails too, and an empty text counts as not translated.
        for (const QString& key : keys)
            QVERIFY2(list.value(key).isString() && !list.value(key).toString().isEmpty(),
                     qPrintable(key));
        QCOMPARE(documents.language(code)->code, code);
    }

    void watchTextsAreTranslated() {
        const Documents documents({}, std::nullopt);
        const QJsonObject en = jsonOf(*documents.localization("en")).value("list").toObject();
        for (const QString& code : {QString("tr"), QString("de")}) {
            const QJsonObject list = jsonOf(*documents.localization(code)).value("list").toObject();
            // Equal texts mean that English was copied or used as a fallback.
            for (const QString& key : watchKeys)
                QVERIFY2(list.value(key) != en.value(key), qPrintable(code + " " + key));
        }
        // An unknown language gives nothing at all, not the English texts. The last code would
        // reach the English document if codes were used unchecked as part of a path.
        QVERIFY(!documents.localization("fr"));
        QVERIFY(!documents.localization(""));
        QVERIFY(!documents.localization("../en"));
    }

    void signInAnswerHasTheUserRecord() {
        const Documents documents({}, std::nullopt);
        // The two empty strings are details the user didn't give. The id and the date are fixed so
        // that the answer can be compared exactly.
        const UserRecord user{7, "watch-7", "", "", "tr", "2025-03-01T10:00:00Z"};
        const QJsonObject answer = jsonOf(signInAnswer(user, "tok", documents));
        QCOMPARE(answer.value("success").toBool(), true);
        QCOMPARE(answer.value("token").toString(), QString("tok"));
        const QJsonObject record = answer.value("user").toObject();
        QCOMPARE(record.value("id").toInteger(), 7);
        QCOMPARE(record.value("date").toString(), user.created);
        QCOMPARE(record.value("device_id").toString(), QString("watch-7"));
        QCOMPARE(record.value("language").toObject().value("code").toString(), QString("tr"));
        // The language's id has to be a JSON number; a string with digits would fail.
        QVERIFY(record.value("language").toObject().value("id").isDouble());
        QVERIFY(!record.contains("email")); // absent rather than empty
        const QJsonArray questions =
            record.value("user_settings").toObject().value("questions").toArray();
        // Without this check an empty list would pass the loop below unseen.
        QVERIFY(!questions.isEmpty());
        for (const QJsonValue& question : questions)
            QVERIFY(question.toObject().value("question_text").isString());
        QVERIFY(record.value("profile").toObject().value("active").isBool());
    }

    void options_data() {
        QTest::addColumn<QStringList>("arguments");
        // Otherwise a part of the message to look for, so the wording around it is free to change.
        QTest::addColumn<QString>("error"); // empty: accepted
        QTest::newRow("defaults") << QStringList{} << "";
        QTest::newRow("everything")
            << QStringList{"--port",      "9000",     "--pace",  "0",
                           "--db",        ":memory:", "--quota", "gpt4_premium_daily=3",
                           "--max-token", "100"}
            << "";
        // Plain http is accepted for the loopback address, where nothing leaves the machine, while
        // the next row's remote host gets an error that asks for https.
        QTest::newRow("loopback upstream")
            << QStringList{"--upstream", "http://127.0.0.1:8080/v1", "--model", "m"} << "";
        QTest::newRow("remote plain http")
            << QStringList{"--upstream", "http://example.org/v1", "--model", "m"} << "https";
        QTest::newRow("upstream without model")
            << QStringList{"--upstream", "https://example.org/v1"} << "--model";
        // The same option without an upstream names a local model, so it is complete by itself.
        QTest::newRow("local model") << QStringList{"--model", "m"} << "";
        QTest::newRow("local model in a folder")
            << QStringList{"--model", "/models/m", "--engine", "/opt/engine"} << "";
        QTest::newRow("offline responder") << QStringList{"--offline-responder"} << "";
        QTest::newRow("offline responder with a model")
            << QStringList{"--offline-responder", "--model", "m"} << "do not apply";
        QTest::newRow("offline responder with upstream")
            << QStringList{"--offline-responder", "--upstream", "https://x.org", "--model", "m"}
            << "excludes";
        QTest::newRow("offline responder with a local transcription model")
            << QStringList{"--offline-responder", "--transcribe-model", "w"}
            << "--transcribe-upstream";
        QTest::newRow("engine with upstream")
            << QStringList{"--engine", "/e", "--upstream", "https://x.org", "--model", "m"}
            << "--engine";
        QTest::newRow("script with a model")
            << QStringList{"--script", "f", "--model", "m"} << "--script";
        QTest::newRow("empty transcription model")
            << QStringList{"--transcribe-model", ""} << "needs a name";
        QTest::newRow("upstream with a system prompt")
            << QStringList{"--upstream", "https://x.org", "--model", "m", "--system-prompt", "Be"}
            << "";
        QTest::newRow("upstream without a system prompt")
            << QStringList{"--upstream", "https://x.org", "--model", "m", "--system-prompt", ""}
            << "";
        QTest::newRow("system prompt for the local model")
            << QStringList{"--system-prompt", "Be"} << "";
        QTest::newRow("system prompt with the offline responder")
            << QStringList{"--offline-responder", "--system-prompt", "Be"} << "do not apply";
        // Here the option is last and has no value at all, which is an error, unlike the empty
        // value two rows up in the upstream case.
        QTest::newRow("system prompt without its text")
            << QStringList{"--system-prompt"} << "Missing value after '--system-prompt'";
        QTest::newRow("port zero") << QStringList{"--port", "0"} << "--port";
        // Quota names are checked against the known ones, so a misspelt name is reported and not
        // silently ignored. The next row has a known name but no "=" and value.
        QTest::newRow("unknown quota") << QStringList{"--quota", "free_lunch=1"} << "unknown key";
        QTest::newRow("bad quota") << QStringList{"--quota", "analyze"} << "KEY=VALUE";
        QTest::newRow("script and upstream")
            << QStringList{"--script", "f", "--upstream", "https://x.org", "--model", "m"}
            << "exclude";
        QTest::newRow("stray argument") << QStringList{"extra"} << "unexpected";
    }
    void options() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        // The first entry is the program's name, as on a real command line, and is not read as an
        // option. Without it the first argument of each row would be skipped.
        const ParsedOptions parsed = parseOptions(QStringList{"parlova-service"} + arguments);
        // Options are there exactly when no error is expected, so a row fails both when a bad line
        // is accepted and when a good one is refused.
        QCOMPARE(parsed.options.has_value(), error.isEmpty());
        if (!error.isEmpty())
            QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
    }
    void optionDefaults() {
        const ServiceOptions options = *parseOptions({"parlova-service"}).options;
        QCOMPARE(options.port, 8787);
        QCOMPARE(options.pace, 30.0);
        QVERIFY(options.databasePath.isEmpty());
        // Absent, not empty: the two mean different things for the system prompt.
        QVERIFY(!options.systemPrompt);
        const ServiceOptions set =
            *parseOptions({"parlova-service", "--quota", "dalle_premium_total=9"}).options;
        // The quota is stored under the name it was given on the command line, with its value as a
        // number.
        QCOMPARE(set.quotas.value("dalle_premium_total"), 9);
    }

    // "Absent" keeps the built-in system message, an empty text sends none.
    void systemPromptIsReadAsGiven_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("a text") << QStringList{"--system-prompt", "Answer at length."}
                                << "Answer at length.";
        QTest::newRow("empty") << QStringList{"--system-prompt", ""} << "";
        // With "=" the value is there but empty, so this must not be taken for a missing value.
        QTest::newRow("empty, joined") << QStringList{"--system-prompt="} << "";
    }
    void systemPromptIsReadAsGiven() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, prompt);
        const ParsedOptions parsed = parseOptions(
            QStringList{"parlova-service", "--upstream", "https://x.org", "--model", "m"} +
            arguments);
        QVERIFY2(parsed.options, qPrintable(parsed.error));
        // The expected side always holds a value, even for an empty text. An empty prompt that was
        // parsed as absent would therefore fail here, though both print as nothing.
        QCOMPARE(parsed.options->systemPrompt, std::optional<QString>(prompt));
    }
};

QTEST_GUILESS_MAIN(ServiceStoreTest)
#include "tst_service_store.moc"
