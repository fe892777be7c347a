// SPDX-License-Identifier: GPL-3.0-or-later
#include "phonelink/PhoneLinkFrame.h"

#include <QJsonDocument>
#include <QTest>

using namespace phonelink::phoneframe;

// Checks the phone link's frame codec and line splitter on fixed bytes, without a socket. The
// codec tests hand single lines to decodeInbound() and decodeReply() or compare what encode()
// produces, while the line reader tests feed LineReader raw pieces and look at the lines it cuts.
// Encoded frames end in LF but the decoders get lines without it, so the round trip chops one
// byte, as the line reader does for real input. A slot with a _data twin runs once for each row of
// that twin.
class TestPhoneLinkFrame : public QObject {
    Q_OBJECT
private slots:
    void decodesInboundFrames_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<qint64>("replyId"); // -1: none

        QTest::newRow("context")
            << QByteArray(R"({"channel":"applicationContext","payload":{"deviceID":"a"}})")
            << int(Channel::ApplicationContext) << QByteArray(R"({"deviceID":"a"})") << qint64(-1);
        // Spaces, key order and unknown keys must not matter, so a phone may send more keys than
        // the watch knows.
        QTest::newRow("user info, spaces, extra key")
            << QByteArray(R"( { "extra" : 1, "payload" : {} , "channel" : "userInfo" } )")
            << int(Channel::UserInfo) << QByteArray("{}") << qint64(-1);
        QTest::newRow("message") << QByteArray(R"({"channel":"message","payload":{"deviceID":7}})")
                                 << int(Channel::Message) << QByteArray(R"({"deviceID":7})")
                                 << qint64(-1);
        QTest::newRow("message with reply")
            << QByteArray(R"({"channel":"message","payload":{"x":[1]},"replyId":42})")
            << int(Channel::Message) << QByteArray(R"({"x":[1]})") << qint64(42);
        QTest::newRow("null reply id means none")
            << QByteArray(R"({"channel":"message","payload":{},"replyId":null})")
            << int(Channel::Message) << QByteArray("{}") << qint64(-1);
    }
    void decodesInboundFrames() {
        QFETCH(QByteArray, line);
        QFETCH(int, channel);
        QFETCH(QByteArray, payload);
        QFETCH(qint64, replyId);
        const std::optional<Inbound> frame = decodeInbound(line);
        QVERIFY(frame);
        QCOMPARE(int(frame->channel), channel);
        // Comparing parsed objects instead of text leaves key order and spacing out of the result.
        QCOMPARE(frame->payload, QJsonDocument::fromJson(payload).object());
        // A missing id becomes -1 here to match the column, so a row cannot tell a real id of -1
        // from none.
        QCOMPARE(frame->replyId.value_or(-1), replyId);
    }

    void rejectsMalformedInboundFrames_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not json") << QByteArray("deviceID=abc");
        // The brace at the end closes the payload; the frame itself stays open.
        QTest::newRow("truncated") << QByteArray(R"({"channel":"message","payload":{})");
        QTest::newRow("array") << QByteArray(R"([{"channel":"message","payload":{}}])");
        QTest::newRow("unknown channel") << QByteArray(R"({"channel":"broadcast","payload":{}})");
        QTest::newRow("channel not text") << QByteArray(R"({"channel":3,"payload":{}})");
        QTest::newRow("no channel") << QByteArray(R"({"payload":{}})");
        QTest::newRow("no payload") << QByteArray(R"({"channel":"message"})");
        QTest::newRow("payload not object")
            << QByteArray(R"({"channel":"message","payload":"deviceID"})");
        // The id is a valid one; it is refused because of the channel, as only a message can ask
        // for a reply.
        QTest::newRow("reply id on context")
            << QByteArray(R"({"channel":"applicationContext","payload":{},"replyId":1})");
        QTest::newRow("reply id fraction")
            << QByteArray(R"({"channel":"message","payload":{},"replyId":1.5})");
        QTest::newRow("reply id text")
            << QByteArray(R"({"channel":"message","payload":{},"replyId":"1"})");
        // This is an ordinary literal, not a raw one, so the escapes become the bytes FF and FE,
        // which never occur in UTF-8.
        QTest::newRow("invalid utf-8")
            << QByteArray("{\"channel\":\"message\",\"payload\":{\"deviceID\":\"\xff\xfe\"}}");
    }
    void rejectsMalformedInboundFrames() {
        QFETCH(QByteArray, line);
        QVERIFY(!decodeInbound(line));
    }

    void roundTripsBothDirections() {
        // The payload mixes a non-ASCII letter, a line feed and quotes; an unescaped line feed
        // would cut the frame in two.
        const Inbound inbound{Channel::Message, QJsonObject{{"deviceID", "ü\n\"x\""}}, 9};
        const QByteArray wire = encode(inbound);
        QVERIFY(wire.endsWith('\n'));
        QCOMPARE(wire.count('\n'), 1); // the payload's newline is escaped
        const std::optional<Inbound> back = decodeInbound(wire.chopped(1));
        QVERIFY(back);
        QCOMPARE(int(back->channel), int(inbound.channel));
        QCOMPARE(back->payload, inbound.payload);
        QCOMPARE(back->replyId, inbound.replyId);

        const QByteArray replyWire = encode(Reply{9, QJsonObject{{"status", "received"}}});
        // The exact text can be compared because QJsonObject keeps its keys sorted, which puts
        // payload before replyTo.
        QCOMPARE(replyWire, QByteArray(R"({"payload":{"status":"received"},"replyTo":9})"
                                       "\n"));
        const std::optional<Reply> reply = decodeReply(replyWire.chopped(1));
        QVERIFY(reply);
        QCOMPARE(reply->replyTo, 9);
        QVERIFY(!decodeReply(R"({"payload":{}})"));
        QVERIFY(!decodeInbound(R"({"replyTo":1,"payload":{}})"));
    }

    void lineReaderCutsPiecesIntoLines() {
        LineReader reader;
        reader.append("ab");
        QVERIFY(!reader.next());
        // One piece ends the line begun by "ab", holds a whole line and an empty one, and starts
        // another. The reader gives "abc", "de" and "", then keeps "f" until its LF comes.
        reader.append("c\nde\n\nf");
        QCOMPARE(reader.next(), std::optional<QByteArray>("abc"));
        QCOMPARE(reader.next(), std::optional<QByteArray>("de"));
        // An empty line is a value of its own, different from nullopt, which means no complete
        // line yet.
        QCOMPARE(reader.next(), std::optional<QByteArray>(""));
        QVERIFY(!reader.next());
        reader.append("\n");
        QCOMPARE(reader.next(), std::optional<QByteArray>("f"));
        QVERIFY(!reader.overflowed());
    }

    void lineReaderLimitsLineLength_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("overflows");
        // The limit counts the line without its LF: maxFrameBytes characters plus LF still pass.
        const QByteArray limit(maxFrameBytes, 'x');
        QTest::newRow("exactly the limit, complete") << limit + '\n' << false;
        QTest::newRow("exactly the limit, incomplete") << limit << false;
        QTest::newRow("one over, complete") << limit + "x\n" << true;
        // The overflow shows before any LF arrives, so an endless line cannot grow the buffer
        // without bound.
        QTest::newRow("one over, incomplete") << limit + 'x' << true;
        QTest::newRow("short line then long one") << "ok\n" + limit + "xx" << true;
    }
    void lineReaderLimitsLineLength() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, overflows);
        LineReader reader;
        reader.append(bytes);
        // Draining first matters for the last row, where "ok" has to come out before the long line
        // is reached.
        while (reader.next()) {
        }
        QCOMPARE(reader.overflowed(), overflows);
        if (overflows) {
            // The first LF would end the long line and make "next" a complete one, yet the reader
            // has to stay silent.
            reader.append("\nnext\n");
            QVERIFY(!reader.next()); // nothing after an overflow is trusted
        }
    }
};

QTEST_GUILESS_MAIN(TestPhoneLinkFrame)
#include "tst_phonelinkframe.moc"
