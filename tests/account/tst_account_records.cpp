// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/AccountRecords.h"
#include "platform/JsonFields.h"

#include <QJsonDocument>
#include <QTest>

using account::GetUser;

namespace {

// A complete answer that sets every field the records know.
const char fullAnswer[] = R"({
  "success": true, "token": "tok", "extra": {"ignored": [1, 2]},
  "user": {
    "id": 42, "username": "ada", "email": "a@b.c", "apple_id": "ap", "device_id": "dev",
    "date": "2024-01-02", "has_pin": false, "parent_mode": true, "unknown": null,
    "language": {"id": 3, "language": "Deutsch", "code": "de"},
    "profiles": [{"id": 7, "date_of_birth": 20150101, "avatar": 2, "gender": "f",
                  "name": "Kid", "instructions": "be kind", "active": true}],
    "profile": {"id": 8, "date_of_birth": "1990-05-06", "avatar": 1, "gender": "m",
                "name": "Me", "instructions": "short", "active": false, "city": "Ulm",
                "time_preference": "morning"},
    "user_settings": {"questions": [
        {"question_text": "Pet?", "answers": [{"answer_text": "cat"}, {"answer_text": "dog"}]},
        {"question_text": "Sport?"}]}
  }
})";

// Parses the text anew on each call, so an edit for one row never carries over into the next.
QJsonObject fullObject() {
    return QJsonDocument::fromJson(fullAnswer).object();
}

// Replaces (or, for an undefined value, removes) the value at a dotted path such as
// "user.profiles.0.active".
QJsonValue edited(const QJsonValue& node, QStringList path, const QJsonValue& value) {
    // Each call uses up one step of the path and rebuilds one level. Qt's JSON containers are
    // values, so a changed child must be stored back into its parent at every level. For
    // "user.profiles.0.active" that is the root, the user, the list, and then the child's object.
    const QString step = path.takeFirst();
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        const int index = step.toInt();
        // The element must already exist, because indexing does not lengthen the array. Removal
        // applies to object keys only.
        array[index] = path.isEmpty() ? value : edited(array[index], path, value);
        return array;
    }
    QJsonObject object = node.toObject();
    if (path.isEmpty()) {
        // A JSON null is not undefined: it is stored and the key stays, which lets the rows tell a
        // null field from a missing one.
        if (value.isUndefined())
            object.remove(step);
        else
            object[step] = value;
    } else {
        // A key that does not exist is created as an object on the way down. A misspelled path
        // therefore adds an unknown key instead of failing, and a row that expects success would
        // pass without testing its field.
        object[step] = edited(object[step], path, value);
    }
    return object;
}

// Goes back to bytes, so the edited answer takes the same way through decodeBody() as a body from
// the network.
QByteArray withEdit(const QString& path, const QJsonValue& value) {
    return QJsonDocument(edited(fullObject(), path.split('.'), value).toObject()).toJson();
}

} // namespace

// Qt Test runs a `_data` function first to fill a table, then calls the function of the same name
// once per row.
class TestAccountRecords : public QObject {
    Q_OBJECT
private slots:
    void fullAnswerDecodesEveryField() {
        // The answer also holds keys the records do not know, "extra" and "unknown", so this
        // checks that they do no harm.
        const std::optional<GetUser> answer = platform::json::decodeBody<GetUser>(fullAnswer);
        QVERIFY(answer);
        QCOMPARE(answer->success, true);
        QCOMPARE(answer->token, QString("tok"));
        const account::User& user = answer->user;
        QCOMPARE(user.id, 42);
        QCOMPARE(user.username, std::optional<QString>("ada"));
        QCOMPARE(user.email, std::optional<QString>("a@b.c"));
        QCOMPARE(user.appleID, std::optional<QString>("ap"));
        QCOMPARE(user.deviceID, std::optional<QString>("dev"));
        QCOMPARE(user.date, QString("2024-01-02"));
        // The wire value is false, which tells a field that was read as false from one that was
        // left unset.
        QCOMPARE(user.hasPin, std::optional<bool>(false));
        QCOMPARE(user.parentMode, std::optional<bool>(true));
        QCOMPARE(user.language, (std::optional<account::Language>({3, "Deutsch", "de"})));
        // QVERIFY leaves the test when it fails, so first() below is not reached with an absent or
        // empty list.
        QVERIFY(user.profiles && user.profiles->size() == 1);
        // Values follow the order of the record's fields. A child's birth date is a number here,
        // while the user's own profile below has it as text.
        const account::UserProfiles kid{7, 20150101, 2, "f", "Kid", "be kind", true};
        QCOMPARE(user.profiles->first(), kid);
        const account::UserProfile me{8,       "1990-05-06", 1,     "m",      "Me",
                                      "short", false,        "Ulm", "morning"};
        QCOMPARE(user.profile, std::optional<account::UserProfile>(me));
        QVERIFY(user.userSettings && user.userSettings->questions);
        // "Sport?" has no "answers" key and must come out as an absent list, not an empty one.
        const QList<account::UserQuestion> questions{
            {"Pet?", QList<account::UserAnswer>{{"cat"}, {"dog"}}}, {"Sport?", std::nullopt}};
        QCOMPARE(*user.userSettings->questions, questions);
    }

    // Each row changes one place in the complete answer. `decodes` tells whether the whole body is
    // still accepted: one bad field, however deep, refuses everything.
    void strictDecoding_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value"); // undefined: the key is removed
        QTest::addColumn<bool>("decodes");
        const QJsonValue removed(QJsonValue::Undefined);
        const QJsonValue null(QJsonValue::Null);
        // Decoding judges the shape of the answer and not its outcome, so a reported failure is
        // still a valid body.
        QTest::newRow("success false") << "success" << QJsonValue(false) << true;
        QTest::newRow("success missing") << "success" << removed << false;
        QTest::newRow("success as text") << "success" << QJsonValue("true") << false;
        QTest::newRow("token null") << "token" << null << false;
        QTest::newRow("token as number") << "token" << QJsonValue(5) << false;
        QTest::newRow("user missing") << "user" << removed << false;
        QTest::newRow("user as array") << "user" << QJsonValue(QJsonArray{}) << false;
        // Numbers are neither rounded nor read out of text: 4.5 and "42" are both refused as an
        // id.
        QTest::newRow("user id fractional") << "user.id" << QJsonValue(4.5) << false;
        QTest::newRow("user id as text") << "user.id" << QJsonValue("42") << false;
        QTest::newRow("user date missing") << "user.date" << removed << false;
        QTest::newRow("user date as number") << "user.date" << QJsonValue(20240102) << false;
        // An optional field may be null, but a value of the wrong type is refused and not treated
        // as absent. Likewise 0 does not stand for false in has_pin.
        QTest::newRow("username null") << "user.username" << null << true;
        QTest::newRow("username as number") << "user.username" << QJsonValue(1) << false;
        QTest::newRow("has_pin as number") << "user.has_pin" << QJsonValue(0) << false;
        QTest::newRow("language null") << "user.language" << null << true;
        // The language as a whole may be null, yet once it is there its code is required.
        QTest::newRow("language code missing") << "user.language.code" << removed << false;
        QTest::newRow("language as text") << "user.language" << QJsonValue("de") << false;
        QTest::newRow("profiles empty") << "user.profiles" << QJsonValue(QJsonArray{}) << true;
        QTest::newRow("profiles null") << "user.profiles" << null << true;
        // For a child, the active flag and the birth date are required, while the avatar may be
        // null.
        QTest::newRow("child active missing") << "user.profiles.0.active" << removed << false;
        QTest::newRow("child birth as text")
            << "user.profiles.0.date_of_birth" << QJsonValue("2015-01-01") << false;
        QTest::newRow("child birth missing") << "user.profiles.0.date_of_birth" << removed << false;
        QTest::newRow("child avatar null") << "user.profiles.0.avatar" << null << true;
        // The reverse of the child's rule: the user's own birth date must be text and may be
        // missing.
        QTest::newRow("own birth as number")
            << "user.profile.date_of_birth" << QJsonValue(19900506) << false;
        QTest::newRow("own birth missing") << "user.profile.date_of_birth" << removed << true;
        QTest::newRow("own active missing") << "user.profile.active" << removed << false;
        QTest::newRow("own city as bool") << "user.profile.city" << QJsonValue(true) << false;
        QTest::newRow("questions missing") << "user.user_settings.questions" << removed << true;
        QTest::newRow("question text missing")
            << "user.user_settings.questions.0.question_text" << removed << false;
        QTest::newRow("answers null") << "user.user_settings.questions.0.answers" << null << true;
        // Changes the second answer, so a bad element is caught even after a good one.
        QTest::newRow("answer text null")
            << "user.user_settings.questions.0.answers.1.answer_text" << null << false;
        QTest::newRow("answer as text")
            << "user.user_settings.questions.0.answers.0" << QJsonValue("cat") << false;
        // An empty list is not taken for an empty object.
        QTest::newRow("settings as list")
            << "user.user_settings" << QJsonValue(QJsonArray{}) << false;
    }
    void strictDecoding() {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(bool, decodes);
        const std::optional<GetUser> answer =
            platform::json::decodeBody<GetUser>(withEdit(path, value));
        // Only acceptance is compared here; the decoded values are checked in
        // fullAnswerDecodesEveryField().
        QCOMPARE(answer.has_value(), decodes);
    }

    void absentOptionalsStayAbsent() {
        // Keys count only as written on the wire: no camelCase form is read.
        const QByteArray minimal =
            R"({"success":false,"token":"","user":{"id":1,"date":"","appleID":"x","hasPin":true}})";
        const std::optional<GetUser> answer = platform::json::decodeBody<GetUser>(minimal);
        QVERIFY(answer);
        // Everything but the id keeps its default, so a value read from "appleID" or "hasPin"
        // would make the comparison fail. An empty date matches a default QString, as Qt compares
        // null and empty strings as equal.
        account::User expected;
        expected.id = 1;
        QCOMPARE(answer->user, expected);
        QVERIFY(!answer->user.hasPin && !answer->user.language && !answer->user.userSettings);
    }

    void malformedBodiesFail_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        // Cuts the text inside the user object, leaving its braces open.
        QTest::newRow("truncated") << QByteArray(fullAnswer).left(100);
        // Valid JSON, but its top level is not an object.
        QTest::newRow("array") << QByteArray("[1]");
        QTest::newRow("html") << QByteArray("<html>502</html>");
        // A complete answer followed by one brace too many: the parser must not stop at the first
        // whole value and accept it.
        QTest::newRow("trailing junk") << QByteArray(fullAnswer) + "}";
    }
    void malformedBodiesFail() {
        QFETCH(QByteArray, body);
        QVERIFY(!platform::json::decodeBody<GetUser>(body));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAccountRecords)
#include "tst_account_records.moc"
