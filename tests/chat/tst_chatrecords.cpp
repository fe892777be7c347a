// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/Chat.h"
#include "chat/ChatBuilders.h"
#include "chat/DecimalInteger.h"
#include "chat/Message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using namespace chat;

namespace {

using OptInt = std::optional<qint64>;
using OptText = std::optional<QString>;

// Checks how chats and messages are read from and written to JSON, which changes they signal, how
// the builder functions number and fill new messages, and how decimal text becomes an integer.
// JSON fixtures pass through parsed(), which aborts the run on malformed text so that a typing
// mistake is not taken for a decoding failure. Expected messages are written with fields() and
// checked with compareFields(). Most tests are tables: a slot ending in _data supplies the rows,
// and the slot of the same name without that ending runs once for each row.
QJsonValue parsed(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("fixture is not JSON: %s", json.constData());
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

// The arguments are passed on by position, so their order must stay that of Message::Fields. The
// zero defaults match what decoding gives for absent time, like and dislike.
Message::Fields fields(qint64 id, OptInt chatNumber, const QString& writer, const QString& text,
                       OptText imageData, OptText type, const QString& created, qint64 time = 0,
                       qint64 like = 0, qint64 dislike = 0) {
    return Message::Fields{id,   chatNumber, writer, text, imageData,
                           type, created,    time,   like, dislike};
}

// A failing QCOMPARE leaves only this helper; the calling test is marked as failed but runs on.
// The local id and the picture are not part of Fields, so tests check them separately.
void compareFields(const Message& m, const Message::Fields& f) {
    QCOMPARE(m.id(), f.id);
    QCOMPARE(m.chat(), f.chat);
    QCOMPARE(m.writer(), f.writer);
    QCOMPARE(m.message(), f.message);
    QCOMPARE(m.image_data(), f.image_data);
    QCOMPARE(m.type(), f.type);
    QCOMPARE(m.created(), f.created);
    QCOMPARE(m.time(), f.time);
    QCOMPARE(m.like(), f.like);
    QCOMPARE(m.dislike(), f.dislike);
}

// Each message carries the chat's own number, or none if the chat has none, and the text "x". The
// message numbers are kept in the given order, which the numbering tests depend on.
Chat chatWithMessages(OptInt number, const QList<qint64>& messageNumbers) {
    Chat chat = newChat(7, 250);
    chat.id = number;
    for (qint64 n : messageNumbers)
        chat.messages.append(Message::create(fields(n, number, "assistant", "x", {}, "text", "")));
    return chat;
}

// Three hours ahead of UTC, so 17:05:09 here must appear as 14:05:09 +0000 in a creation time; a
// builder that skipped the conversion would be noticed.
const QDateTime fixedTime = QDateTime(QDate(2025, 3, 1), QTime(17, 5, 9), QTimeZone(3 * 3600));

} // namespace

// Makes these types usable as test table columns. The macro must stand at global scope, so it
// comes after the unnamed namespace.
Q_DECLARE_METATYPE(Message::Fields)
Q_DECLARE_METATYPE(OptInt)
Q_DECLARE_METATYPE(std::optional<Chat>)

class TestChatRecords : public QObject {
    Q_OBJECT
private slots:
    void decodeMessage_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Message::Fields>("expected");
        // Just these four keys are required; the other fields come out absent, or zero for the
        // three counters.
        QTest::newRow("required keys only")
            << QByteArray(R"({"id":3,"writer":"user","message":"Hi","created":""})")
            << fields(3, {}, "user", "Hi", {}, {}, "");
        // The key "unknown" must be ignored, not rejected, so that a new key from the service does
        // not break decoding.
        QTest::newRow("every key")
            << QByteArray(R"({"id":9,"chat":900,"writer":"summary","message":"ç 😀",)"
                          R"("image_data":"https://x/y.png","type":"image","created":"2025-03-01",)"
                          R"("time":12,"like":1,"dislike":2,"unknown":[1]})")
            << fields(9, 900, "summary", QString::fromUtf8("ç 😀"), "https://x/y.png", "image",
                      "2025-03-01", 12, 1, 2);
        // Null counts as "not there" for optional keys: chat, image_data and type become absent,
        // the counters 0.
        QTest::newRow("nulls give absent and zero")
            << QByteArray(R"({"id":1,"chat":null,"writer":"w","message":"","image_data":null,)"
                          R"("type":null,"created":"c","time":null,"like":null,"dislike":null})")
            << fields(1, {}, "w", "", {}, {}, "c");
        // JSON has a single number type, so 4.0 is accepted as the integer 4, while 4.5 is refused
        // in the failure table below.
        QTest::newRow("whole-valued float id")
            << QByteArray(R"({"id":4.0,"writer":"w","message":"m","created":"c"})")
            << fields(4, {}, "w", "m", {}, {}, "c");
    }
    void decodeMessage() {
        QFETCH(QByteArray, json);
        QFETCH(Message::Fields, expected);
        QString error;
        const std::optional<MessagePtr> message = Message::fromJson(parsed(json), &error);
        QVERIFY2(message, qPrintable(error));
        compareFields(**message, expected);
        // The JSON holds no local id, so decoding has to create one. The picture stays unset even
        // in the row that has an image_data URL.
        QVERIFY(!(*message)->localId().isNull());
        QVERIFY(!(*message)->image().isValid());
    }

    // The three messages tell a missing key, a null and a wrong type apart, and name the key
    // concerned.
    void decodeMessageFails_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        QTest::newRow("created missing") << QByteArray(R"({"id":1,"writer":"w","message":"m"})")
                                         << R"(key "created" is missing)";
        // For a required key, null is an error of its own, whereas an optional key accepts it.
        QTest::newRow("id null") << QByteArray(
                                        R"({"id":null,"writer":"w","message":"m","created":""})")
                                 << R"(key "id" is null)";
        QTest::newRow("id text") << QByteArray(
                                        R"({"id":"1","writer":"w","message":"m","created":""})")
                                 << R"(key "id" has the wrong type)";
        QTest::newRow("id fraction")
            << QByteArray(R"({"id":4.5,"writer":"w","message":"m","created":""})")
            << R"(key "id" has the wrong type)";
        // 1e19 is a whole number but lies above 9223372036854775807, the largest 64-bit value; it
        // must be refused, not clamped or wrapped.
        QTest::newRow("id beyond 64 bits")
            << QByteArray(R"({"id":1e19,"writer":"w","message":"m","created":""})")
            << R"(key "id" has the wrong type)";
        QTest::newRow("message number")
            << QByteArray(R"({"id":1,"writer":"w","message":5,"created":""})")
            << R"(key "message" has the wrong type)";
        // Optional means that the key may be absent or null; a value of another type still fails
        // the whole message, and text is not converted to a number.
        QTest::newRow("optional chat as text")
            << QByteArray(R"({"id":1,"chat":"900","writer":"w","message":"m","created":""})")
            << R"(key "chat" has the wrong type)";
        QTest::newRow("optional type as bool")
            << QByteArray(R"({"id":1,"type":true,"writer":"w","message":"m","created":""})")
            << R"(key "type" has the wrong type)";
        QTest::newRow("defaulted time as text")
            << QByteArray(R"({"id":1,"writer":"w","message":"m","created":"","time":"12"})")
            << R"(key "time" has the wrong type)";
        QTest::newRow("array") << QByteArray("[]") << "not a JSON object";
    }
    void decodeMessageFails() {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        QString actual;
        QVERIFY(!Message::fromJson(parsed(json), &actual));
        QCOMPARE(actual, error);
    }

    // Both messages come from the same JSON with the same id, so the local id cannot be derived
    // from the content.
    void everyDecodedMessageGetsItsOwnLocalId() {
        const QJsonValue json = parsed(R"({"id":1,"writer":"w","message":"m","created":""})");
        const MessagePtr a = *Message::fromJson(json);
        const MessagePtr b = *Message::fromJson(json);
        QVERIFY(a->localId() != b->localId());
    }

    // Compared byte for byte, so the order of the keys is fixed as well. An absent chat drops its
    // key, whereas absent image_data and type are written as null.
    void encodeMessage_data() {
        QTest::addColumn<Message::Fields>("fields");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("absent chat omitted, absent image_data and type null")
            << fields(1, {}, "user", "Hi", {}, {}, "")
            << QByteArray(R"({"id":1,"writer":"user","message":"Hi","image_data":null,"type":null,)"
                          R"("created":"","time":0,"like":0,"dislike":0})");
        QTest::newRow("every field present")
            << fields(-5, 900, "assistant", "", "https://x/y.png", "image",
                      "2025-03-01 14:05:09 +0000", 12, 1, 2)
            << QByteArray(
                   R"({"id":-5,"chat":900,"writer":"assistant","message":"",)"
                   R"("image_data":"https://x/y.png","type":"image",)"
                   R"("created":"2025-03-01 14:05:09 +0000","time":12,"like":1,"dislike":2})");
        QTest::newRow("escapes")
            << fields(2, {}, "w", QString::fromUtf8("\"q\" \\ /\n\r\t\b\f\x01\x1f é😀"), {}, "text",
                      "")
            << QByteArray("{\"id\":2,\"writer\":\"w\",\"message\":"
                          "\"\\\"q\\\" \\\\ /\\n\\r\\t\\b\\f\\u0001\\u001f ") +
                   QByteArray("\xc3\xa9\xf0\x9f\x98\x80") +
                   QByteArray(
                       "\",\"image_data\":null,\"type\":\"text\",\"created\":\"\",\"time\":0,"
                       "\"like\":0,\"dislike\":0}");
        // The letter between the two halves keeps them from forming a pair. Half a pair has no
        // valid UTF-8 form, so each is written as an escape and no text is lost.
        QTest::newRow("lone surrogates kept")
            << fields(3, {}, "w", QString(QChar(0xD800)) + "a" + QChar(0xDC00), {}, {}, "")
            << QByteArray(R"({"id":3,"writer":"w","message":"\ud800a\udc00","image_data":null,)"
                          R"("type":null,"created":"","time":0,"like":0,"dislike":0})");
    }
    void encodeMessage() {
        // This local variable hides the helper fields() for the rest of the function; its name has
        // to match the column.
        QFETCH(Message::Fields, fields);
        QFETCH(QByteArray, json);
        QCOMPARE(Message::create(fields)->toJson(), json);
    }

    void messageRoundTrip_data() {
        QTest::addColumn<Message::Fields>("fields");
        QTest::newRow("minimal") << fields(1, {}, "user", "Hi", {}, {}, "");
        // The largest 64-bit id has no exact double, so it returns unchanged only if numbers are
        // never passed through floating point.
        QTest::newRow("full") << fields(std::numeric_limits<qint64>::max(), -1, "summary", "a\nb",
                                        "data", "image", "x", -3, 4, 5);
        // Image data of a single quote and an empty type are present values and must not come back
        // as absent. The text mixes a quote, a backslash, a line separator, control characters and
        // an emoji.
        QTest::newRow("awkward text")
            << fields(2, 3, "w", QString::fromUtf8("\"\\\u2028\x7f\x01 😀 </script>"), "\"", "", "");
    }
    void messageRoundTrip() {
        QFETCH(Message::Fields, fields);
        const std::optional<MessagePtr> decoded =
            Message::fromJson(parsed(Message::create(fields)->toJson()));
        QVERIFY(decoded);
        compareFields(**decoded, fields);
    }

    void decodeChat() {
        // No key of a chat is required, so an empty object is a valid chat without messages.
        const std::optional<Chat> empty = Chat::fromJson(parsed("{}"));
        QVERIFY(empty);
        QVERIFY(!empty->id && !empty->user && !empty->name && !empty->category_id &&
                !empty->max_token && !empty->created && !empty->updated);
        QVERIFY(empty->messages.isEmpty());

        const std::optional<Chat> full = Chat::fromJson(parsed(
            R"({"id":900,"user":7,"name":"Trip","category_id":2,"max_token":250,"created":"c",)"
            R"("updated":"u","messages":[{"id":1,"writer":"user","message":"Hi","created":""},)"
            R"({"id":2,"writer":"assistant","message":"Hello","created":"","chat":900}]})"));
        QVERIFY(full);
        QCOMPARE(full->id, OptInt(900));
        QCOMPARE(full->user, OptInt(7));
        QCOMPARE(full->name, OptText("Trip"));
        QCOMPARE(full->category_id, OptInt(2));
        QCOMPARE(full->max_token, OptInt(250));
        QCOMPARE(full->created, OptText("c"));
        QCOMPARE(full->updated, OptText("u"));
        QCOMPARE(full->messages.size(), 2);
        QCOMPARE(full->messages[1]->message(), "Hello");
        QCOMPARE(full->messages[1]->chat(), OptInt(900));

        // A null list reads as an empty one, but {} in its place is an error, as the failure table
        // shows.
        const std::optional<Chat> nulls = Chat::fromJson(parsed(R"({"id":null,"messages":null})"));
        QVERIFY(nulls && !nulls->id && nulls->messages.isEmpty());
    }

    void decodeChatFails_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        // One bad message fails the whole chat instead of being skipped. Elements count from 0, so
        // the second message is reported as element 1, followed by its own error.
        QTest::newRow("one bad message")
            << QByteArray(R"({"messages":[{"id":1,"writer":"w","message":"m","created":""},)"
                          R"({"id":2,"writer":"w","message":"m"}]})")
            << R"(key "messages" element 1: key "created" is missing)";
        QTest::newRow("message not an object") << QByteArray(R"({"messages":[7]})")
                                               << R"(key "messages" element 0: not a JSON object)";
        QTest::newRow("messages not a list")
            << QByteArray(R"({"messages":{}})") << R"(key "messages" has the wrong type)";
        QTest::newRow("id as text")
            << QByteArray(R"({"id":"900"})") << R"(key "id" has the wrong type)";
        QTest::newRow("name as number")
            << QByteArray(R"({"name":1})") << R"(key "name" has the wrong type)";
        QTest::newRow("array") << QByteArray("[{}]") << "not a JSON object";
    }
    void decodeChatFails() {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        QString actual;
        QVERIFY(!Chat::fromJson(parsed(json), &actual));
        QCOMPARE(actual, error);
    }

    // Unlike a message, a chat leaves out the keys of absent fields and writes no nulls. The list
    // of messages is written even when it is empty.
    void encodeChat_data() {
        QTest::addColumn<std::optional<Chat>>("chat");
        QTest::addColumn<QByteArray>("json");
        // A new chat has created and updated set to empty text, not absent, so both keys are
        // written.
        QTest::newRow("new chat of a signed-in user")
            << std::optional<Chat>(newChat(7, 250))
            << QByteArray(R"({"user":7,"max_token":250,"created":"","updated":"","messages":[]})");
        QTest::newRow("new chat without user")
            << std::optional<Chat>(newChat({}, 100))
            << QByteArray(R"({"max_token":100,"created":"","updated":"","messages":[]})");
        // Filled in by hand, not by newChat(), so created, updated and max_token stay absent and
        // their keys are missing.
        Chat full;
        full.id = 900;
        full.name = "T\"rip";
        full.category_id = 2;
        full.messages = {Message::create(fields(1, 900, "user", "Hi", {}, "text", ""))};
        QTest::newRow("numbered chat with a message")
            << std::optional<Chat>(full)
            << QByteArray("{\"id\":900,\"name\":\"T\\\"rip\",\"category_id\":2,"
                          R"("messages":[{"id":1,"chat":900,)"
                          R"("writer":"user","message":"Hi","image_data":null,"type":"text",)"
                          R"("created":"","time":0,"like":0,"dislike":0}]})");
    }
    void encodeChat() {
        QFETCH(std::optional<Chat>, chat);
        QFETCH(QByteArray, json);
        QCOMPARE(chat->toJson(), json);
        // Decoding and encoding once more must give the same bytes, which shows that absent fields
        // stay absent.
        const std::optional<Chat> back = Chat::fromJson(parsed(json));
        QVERIFY(back);
        QCOMPARE(back->toJson(), json);
    }

    // Copying a chat copies the list but not the messages it points to. Text appended through the
    // copy shows in the original, "x" becoming "xyz", while the new name and the third message
    // stay with the copy.
    void copiedChatSharesItsMessages() {
        Chat original = chatWithMessages(900, {1, 2});
        Chat copy = original;
        copy.name = "changed";
        copy.messages.last()->appendToMessage(u"yz");
        copy.messages.append(Message::create(fields(3, 900, "user", "new", {}, {}, "")));
        QCOMPARE(original.messages.last()->message(), "xyz");
        QCOMPARE(original.messages.size(), 2);
        QVERIFY(!original.name);
    }

    // Setting a value equal to the current one must not signal, so the counts below are lower than
    // the number of calls.
    void observableFieldsNotifyOnRealChange() {
        const MessagePtr m = Message::create(fields(1, {}, "assistant", "Hel", {}, "text", ""));
        QSignalSpy text(m.get(), &Message::messageChanged);
        QSignalSpy imageData(m.get(), &Message::imageDataChanged);
        QSignalSpy image(m.get(), &Message::imageChanged);

        m->appendToMessage(u"lo");
        m->appendToMessage(u"");
        m->setMessage("Hello");
        QCOMPARE(m->message(), "Hello");
        QCOMPARE(m->property("message").toString(), "Hello");
        // Three calls, one signal: appending "lo" changes the text, while appending nothing and
        // setting "Hello" again do not.
        QCOMPARE(text.count(), 1);

        // Seen through the property system, absent image data is a null variant.
        QVERIFY(m->property("image_data").isNull());
        m->setImageData(QString("abc"));
        m->setImageData(QString("abc"));
        QCOMPARE(m->property("image_data").toString(), "abc");
        m->setImageData(std::nullopt);
        QVERIFY(!m->image_data());
        // Setting "abc" and clearing it count; the repeated "abc" does not.
        QCOMPARE(imageData.count(), 2);

        m->setImage(QVariant::fromValue(QByteArray("picture")));
        // A separate but equal value, so pictures are compared by content and not by identity.
        m->setImage(QVariant::fromValue(QByteArray("picture")));
        QCOMPARE(image.count(), 1);
        QVERIFY(m->property("image").isValid());
    }

    void userMessageNumbering_data() {
        QTest::addColumn<std::optional<Chat>>("chat");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<OptInt>("chatNumber");
        QTest::newRow("no chat") << std::optional<Chat>() << qint64(1) << OptInt();
        QTest::newRow("empty unnumbered chat")
            << std::optional<Chat>(chatWithMessages({}, {})) << qint64(1) << OptInt();
        // The next number follows the last message's own number, not the count of messages: after
        // 1, 2, 57 comes 58.
        QTest::newRow("after a renumbered answer")
            << std::optional<Chat>(chatWithMessages(900, {1, 2, 57})) << qint64(58) << OptInt(900);
        // After 40 and then 3 the result is 4, so only the position in the list decides and
        // numbers can repeat.
        QTest::newRow("last message counts, not the highest")
            << std::optional<Chat>(chatWithMessages(5, {40, 3})) << qint64(4) << OptInt(5);
    }
    void userMessageNumbering() {
        QFETCH(std::optional<Chat>, chat);
        QFETCH(qint64, id);
        QFETCH(OptInt, chatNumber);
        QCOMPARE(nextMessageNumber(chat), id);
        // The new message takes its number from the same rule and its chat number from the chat;
        // its creation time stays empty.
        compareFields(*userMessage(chat, "Hi 😀"),
                      fields(id, chatNumber, "user", "Hi 😀", {}, "text", ""));
    }

    void builtMessages() {
        const std::optional<Chat> chat = chatWithMessages(900, {1});
        const QString stamp = "2025-03-01 14:05:09 +0000";
        QCOMPARE(creationTime(fixedTime), stamp);

        compareFields(*assistantTextMessage(2, chat, "assistant", "Hel", fixedTime),
                      fields(2, 900, "assistant", "Hel", {}, "text", stamp));
        // The fallback message keeps the raw text as it came, here a JSON error body, and has no
        // creation time, unlike the other built messages.
        compareFields(*fallbackTextMessage(2, std::nullopt, "assistant", "{\"detail\":\"x\"}"),
                      fields(2, {}, "assistant", "{\"detail\":\"x\"}", {}, "text", ""));
        // An image message has empty text; its address goes into image_data and the picture itself
        // is not set.
        compareFields(*imageMessage(4, chat, "https://x/y.png", fixedTime),
                      fields(4, 900, "assistant", "", "https://x/y.png", "image", stamp));
        const MessagePtr a = assistantTextMessage(2, chat, "assistant", "x");
        const MessagePtr b = assistantTextMessage(2, chat, "assistant", "x");
        QVERIFY(a->localId() != b->localId());
        QVERIFY(!a->image().isValid());
    }

    // The duration is trimmed and must then be a whole decimal number. Otherwise the time is 0:
    // "12s" does not give 12, and a value one above the 64-bit range is not clamped.
    void summaryMessage_data() {
        QTest::addColumn<QString>("duration");
        QTest::addColumn<qint64>("time");
        QTest::newRow("blanks around") << " 12 " << qint64(12);
        QTest::newRow("line breaks around") << "\n12\r\n" << qint64(12);
        QTest::newRow("signed") << "-3" << qint64(-3);
        QTest::newRow("unit suffix") << "12s" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("overflow") << "9223372036854775808" << qint64(0);
    }
    void summaryMessage() {
        QFETCH(QString, duration);
        QFETCH(qint64, time);
        // The chat:: prefix is needed because this test slot has the same name and would be found
        // first. Only the blanks around the text are removed; the <br> tags inside stay.
        compareFields(*chat::summaryMessage(3, chatWithMessages(900, {1, 2}),
                                            "\n  Step one<br><br><br>Step two \t", duration,
                                            fixedTime),
                      fields(3, 900, "summary", "Step one<br><br><br>Step two", {}, "text",
                             "2025-03-01 14:05:09 +0000", time));
    }

    void decimalInteger_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptInt>("value");
        QTest::newRow("plain") << "42" << OptInt(42);
        QTest::newRow("plus") << "+42" << OptInt(42);
        QTest::newRow("minus") << "-42" << OptInt(-42);
        QTest::newRow("leading zeros") << "007" << OptInt(7);
        QTest::newRow("largest") << "9223372036854775807"
                                 << OptInt(std::numeric_limits<qint64>::max());
        // The smallest value is one further from zero than the largest, so a parser that reads the
        // digits as a positive number and negates it at the end would refuse this row.
        QTest::newRow("smallest") << "-9223372036854775808"
                                  << OptInt(std::numeric_limits<qint64>::min());
        // This row and the next lie exactly one outside the range, so an overflow must be detected
        // and not wrapped around.
        QTest::newRow("above largest") << "9223372036854775808" << OptInt();
        QTest::newRow("below smallest") << "-9223372036854775809" << OptInt();
        QTest::newRow("far too long") << "123456789012345678901234567890" << OptInt();
        QTest::newRow("empty") << "" << OptInt();
        QTest::newRow("sign only") << "-" << OptInt();
        QTest::newRow("two signs") << "+-1" << OptInt();
        QTest::newRow("fraction") << "4.5" << OptInt();
        // The parser does no trimming of its own; summaryMessage() accepts " 12 " because blanks
        // are removed before the number is read.
        QTest::newRow("blank inside") << " 42" << OptInt();
        // These are decimal digits in Unicode but not ASCII, so a check based on the Unicode digit
        // property would wrongly accept them.
        QTest::newRow("other digits") << QString::fromUtf8("٤٢") << OptInt();
        QTest::newRow("hex") << "0x10" << OptInt();
    }
    void decimalInteger() {
        QFETCH(QString, text);
        QFETCH(OptInt, value);
        QCOMPARE(parseDecimalInteger(text), value);
    }
};

// Runs on a QCoreApplication, without a GUI; pictures are handled here only as plain variants.
QTEST_GUILESS_MAIN(TestChatRecords)
#include "tst_chatrecords.moc"
