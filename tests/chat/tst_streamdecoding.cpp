// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
#include "ReferenceEventParser.h"
#include "ReferenceStreamDecoder.h"
#include "StreamRecorder.h"
#include "chat/SSEEvent.h"
#include "chat/StreamDecoder.h"
#include "chat/Utf8Scanner.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace chat;
using testsupport::StreamRecorder;

namespace {

using Pieces = QList<QByteArray>;
using OptInt = std::optional<qint64>;

// U+FFFD is the bytes EF BF BD in UTF-8. Rows that check events use this string, while rows that
// check the decoder's buffer spell out those three bytes.
const QString replacement = QString(QChar::ReplacementCharacter);

// A short stream as the service sends it: blank lines between events, accents, an emoji,
// one event with CR LF.
const QByteArray sampleStream = "data: {\"chat_id\": 900}\n\n"
                                "data: {\"title\": \"Caf\xc3\xa9 \xf0\x9f\x98\x80\"}\n\n"
                                "data: {\"content\": \"\xc3\xa7\xc3\xb6\"}\r\n\r\n"
                                "data: {\"message_id\": 5001}\n\n";
// What "line" events must carry for the stream above: the CR of the CR LF event is trimmed off and
// blank lines give no entry, so four events make four entries.
const QStringList sampleLines = {
    "data: {\"chat_id\": 900}", QString::fromUtf8("data: {\"title\": \"Café 😀\"}"),
    QString::fromUtf8("data: {\"content\": \"çö\"}"), "data: {\"message_id\": 5001}"};

// Splits at every byte, so each multi-byte character and each CR LF pair is cut as well.
Pieces bytewise(const QByteArray& all) {
    Pieces pieces;
    for (char c : all)
        pieces << QByteArray(1, c);
    return pieces;
}

// Feeds the pieces and returns the events of one kind, without their "kind:" prefix. The decoder
// comes in by reference and keeps its state between calls, while the recorder is new each time. A
// second call on the same decoder therefore shows just what the new pieces caused.
QStringList feedAll(StreamDecoder& decoder, const Pieces& pieces, const QString& kind) {
    StreamRecorder recorder;
    for (const QByteArray& piece : pieces)
        decoder.feed(piece, recorder);
    return recorder.only(kind);
}

} // namespace

// Test columns travel through Qt's meta-type system, which has to know these types for addColumn()
// and QFETCH. The macro specialises a template of the global namespace, so it stands outside the
// anonymous one.
Q_DECLARE_METATYPE(OptInt)
Q_DECLARE_METATYPE(SSEEventType)

class TestStreamDecoding : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the pieces fed in order, the recorded events, and the bytes still held after
    // the last piece. "log:" is the decoded text of a feed that holds a line feed, "line:" a
    // trimmed data line, and "text:" a body handed on as plain text. Within one feed the log entry
    // comes first, then its data lines in order.
    void decoder_data() {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QByteArray>("buffered");

        // The first piece has no line feed and gives no event. The second completes the line, and
        // the log entry then covers both pieces.
        QTest::newRow("line split inside its JSON")
            << Pieces{"data: {\"content\": \"Hel", "lo\"}\n\n"}
            << QStringList{"log:data: {\"content\": \"Hello\"}\n\n",
                           "line:data: {\"content\": \"Hello\"}"}
            << QByteArray();
        // The lone C3 must wait for A9. Decoding each piece by itself would turn the one character
        // into two replacement characters.
        QTest::newRow("piece ends inside a two-byte character")
            << Pieces{"data: {\"content\": \"caf\xc3", "\xa9\"}\n"}
            << QStringList{QString::fromUtf8("log:data: {\"content\": \"café\"}\n"),
                           QString::fromUtf8("line:data: {\"content\": \"café\"}")}
            << QByteArray();
        QTest::newRow("emoji cut at every byte")
            << Pieces{"data: \xf0", "\x9f", "\x98", "\x80\n"}
            << QStringList{QString::fromUtf8("log:data: 😀\n"), QString::fromUtf8("line:data: 😀")}
            << QByteArray();
        // The first log entry stops before the cut C3, but still shows the unfinished "data: ".
        // Since that start stays in the buffer, it appears again in the second log entry, "data:
        // é". Joining log entries therefore does not give back the stream.
        QTest::newRow("cut character waits, finished lines go on")
            << Pieces{"data: {\"a\":1}\ndata: \xc3", "\xa9\n"}
            << QStringList{"log:data: {\"a\":1}\ndata: ", "line:data: {\"a\":1}",
                           QString::fromUtf8("log:data: é\n"), QString::fromUtf8("line:data: é")}
            << QByteArray();
        // Two kinds of bad ending meet here. FF can't be repaired by later bytes, so the buffer
        // holds its replacement as EF BF BD. F0 9F may still become a character, so it stays raw
        // and is left out of the log.
        QTest::newRow("cut character after invalid bytes waits")
            << Pieces{"x\xff\ny\xff\xf0\x9f"}
            << QStringList{"log:x" + replacement + "\ny" + replacement}
            << QByteArray("y\xef\xbf\xbd\xf0\x9f");
        // Trimming has to wait until a line is complete: the leading blank of the last line is
        // still in the buffer, though a finished line would lose it.
        QTest::newRow("unfinished last line stays, untrimmed")
            << Pieces{"data: {\"a\":1}\n\n data: {\"b\""}
            << QStringList{"log:data: {\"a\":1}\n\n data: {\"b\"", "line:data: {\"a\":1}"}
            << QByteArray(" data: {\"b\"");
        QTest::newRow("CR LF line ends")
            << Pieces{"data: {\"a\":1}\r\n\r\ndata: {\"b\":2}\r\n"}
            << QStringList{"log:data: {\"a\":1}\r\n\r\ndata: {\"b\":2}\r\n", "line:data: {\"a\":1}",
                           "line:data: {\"b\":2}"}
            << QByteArray();
        // A CR is removed at the end of a line as a blank, but has no meaning inside one. Both
        // objects therefore arrive as a single line with the CR in it.
        QTest::newRow("lone CR is no line end")
            << Pieces{"data: {\"a\":1}\rdata: {\"b\":2}\n"}
            << QStringList{"log:data: {\"a\":1}\rdata: {\"b\":2}\n",
                           "line:data: {\"a\":1}\rdata: {\"b\":2}"}
            << QByteArray();
        // Trimming comes before the test for the marker, which is why the indented data line
        // passes and loses its trailing tab. The log entry keeps all of the text, skipped lines
        // included.
        QTest::newRow("comments, fields and blank lines skipped")
            << Pieces{": ping\nevent: x\nid: 3\nretry: 5\n\n  data: {\"a\":1}\t\n"}
            << QStringList{"log:: ping\nevent: x\nid: 3\nretry: 5\n\n  data: {\"a\":1}\t\n",
                           "line:data: {\"a\":1}"}
            << QByteArray();
        // The decoder is more lenient than the event parser: this line is handed on here, yet
        // fromStreamLine() refuses the same form in the parse rows below.
        QTest::newRow("data: without blank passes")
            << Pieces{"data:{\"a\":1}\n"}
            << QStringList{"log:data:{\"a\":1}\n", "line:data:{\"a\":1}"} << QByteArray();
        // With neither a line feed nor a data: marker there is no line to wait for, so the body
        // goes out at once and nothing stays buffered.
        QTest::newRow("body without line feed is plain text")
            << Pieces{"{\"detail\":\"Unauthorized\"}"}
            << QStringList{"text:{\"detail\":\"Unauthorized\"}"} << QByteArray();
        // The whole piece waits, not just the cut byte, so the message arrives as one text event
        // instead of "Ung" and "ültig".
        QTest::newRow("plain text waits for a cut character")
            << Pieces{"{\"detail\":\"Ung\xc3", "\xbcltig\"}"}
            << QStringList{QString::fromUtf8("text:{\"detail\":\"Ungültig\"}")} << QByteArray();
        QTest::newRow("plain text in pieces")
            << Pieces{"Not ", "found"} << QStringList{"text:Not ", "text:found"} << QByteArray();
        // A line feed makes the body count as lines, so it gives a log entry and no text event.
        // The last line has no line feed and stays in the buffer.
        QTest::newRow("HTML error page")
            << Pieces{"<html>\n<body>Bad Gateway</body>\n</html>"}
            << QStringList{"log:<html>\n<body>Bad Gateway</body>\n</html>"}
            << QByteArray("</html>");
        QTest::newRow("data: without line feed waits")
            << Pieces{"data: {\"content\": \"x\"}", " more"} << QStringList{}
            << QByteArray("data: {\"content\": \"x\"} more");
        // The marker is looked for anywhere in the buffer, not just at its start. The price is
        // that such a message stays buffered until a line feed comes.
        QTest::newRow("data: anywhere keeps plain text back")
            << Pieces{"error data: x"} << QStringList{} << QByteArray("error data: x");
        // Here "d", "da", "dat" and "data" are each a possible start of the marker and must be
        // held back. Passed on as text, they would be missing from the line. The blank line gets a
        // log entry of its own, as its line feed arrives in a separate feed.
        QTest::newRow("data line one byte at a time")
            << bytewise("data: {\"a\":1}\n\ndata: {\"b\":2}\n")
            << QStringList{"log:data: {\"a\":1}\n", "line:data: {\"a\":1}", "log:\n",
                           "log:data: {\"b\":2}\n", "line:data: {\"b\":2}"}
            << QByteArray();
        // "da" is held because it may grow into the marker. Once "ok" has gone out as plain text,
        // the body counts as plain, and the "d" after it is handed on without waiting.
        QTest::newRow("start of data: waits only before plain text")
            << Pieces{"da", "ta: {\"a\":1}\n", "ok", "d"}
            << QStringList{"log:data: {\"a\":1}\n", "line:data: {\"a\":1}", "text:ok", "text:d"}
            << QByteArray();
        // Blanks alone may be part of a blank line or stand before a marker, so "\r" and " \t"
        // wait. " \t" and " da" stay together until "ta:" completes the marker, and the log entry
        // shows all the held blanks.
        QTest::newRow("blank line cut before its line feed")
            << Pieces{"data: {\"a\":1}\r\n", "\r", "\n", " \t", " da", "ta: {\"b\":2}\n"}
            << QStringList{"log:data: {\"a\":1}\r\n", "line:data: {\"a\":1}", "log:\r\n",
                           "log: \t data: {\"b\":2}\n", "line:data: {\"b\":2}"}
            << QByteArray();
        // A colon can't begin the marker, so it goes out as text at once; the doubled colon is the
        // event prefix plus that character. The rest of the comment then reaches the log without
        // its colon.
        QTest::newRow("comment cut before its line feed is plain text")
            << Pieces{"data: {\"a\":1}\n\n", ":", " ping\n"}
            << QStringList{"log:data: {\"a\":1}\n\n", "line:data: {\"a\":1}",
                           "text::", "log: ping\n"}
            << QByteArray();
        // The held "d" must not be lost when the guess fails: it goes out together with the bytes
        // that settled the matter.
        QTest::newRow("start of data: that turns out plain")
            << Pieces{"d", "ays"} << QStringList{"text:days"} << QByteArray();
        QTest::newRow("invalid byte mid-stream, stream goes on")
            << Pieces{"data: {\"c\": \"a\xff", "b\"}\n", "data: {\"d\":1}\n"}
            << QStringList{"log:data: {\"c\": \"a" + replacement + "b\"}\n",
                           "line:data: {\"c\": \"a" + replacement + "b\"}", "log:data: {\"d\":1}\n",
                           "line:data: {\"d\":1}"}
            << QByteArray();
        // A line feed can't continue the character, so E2 82 ends there as one replacement. The
        // line feed itself must survive, or the line would run into the next.
        QTest::newRow("truncated character before a line feed")
            << Pieces{"data: \xe2\x82\n"}
            << QStringList{"log:data: " + replacement + "\n", "line:data: " + replacement}
            << QByteArray();
        // C0 can't begin any valid character, so there is nothing to wait for and it is replaced
        // in the buffer right away, unlike a cut C3.
        QTest::newRow("invalid byte kept in the unfinished line")
            << Pieces{"x\ndata: \xc0"} << QStringList{"log:x\ndata: " + replacement}
            << QByteArray("data: \xef\xbf\xbd");
        // After ED the second byte may be at most 9F, so A0 ends the sequence at once. ED, A0 and
        // 80 each become a replacement of their own.
        QTest::newRow("invalid plain text")
            << Pieces{"\xed\xa0\x80!"} << QStringList{"text:" + replacement.repeated(3) + "!"}
            << QByteArray();
        // An empty piece must neither flush nor drop what is waiting.
        QTest::newRow("empty piece")
            << Pieces{"data: x", ""} << QStringList{} << QByteArray("data: x");
        QTest::newRow("nothing at all") << Pieces{""} << QStringList{} << QByteArray();
    }
    void decoder() {
        QFETCH(Pieces, pieces);
        QFETCH(QStringList, events);
        QFETCH(QByteArray, buffered);
        StreamDecoder decoder;
        StreamRecorder recorder;
        for (const QByteArray& piece : pieces)
            decoder.feed(piece, recorder);
        QCOMPARE(recorder.events, events);
        QCOMPARE(decoder.buffered(), buffered);
    }

    void resetStopsAnUnfinishedLineFromPrefixingTheNext() {
        StreamDecoder kept;
        QCOMPARE(feedAll(kept, {"data: {\"a\"", ":1}\n"}, "line"), QStringList{"data: {\"a\":1}"});

        // The same two pieces as above, but with a reset between them. If the buffer survived it,
        // ":1}" would complete the old line; without it, ":1}" has no marker and gives no line.
        // The last check splits the marker to show that holding back its start works again after
        // the reset.
        StreamDecoder reset;
        QCOMPARE(feedAll(reset, {"data: {\"a\""}, "line"), QStringList{});
        reset.reset();
        QVERIFY(reset.buffered().isEmpty());
        QCOMPARE(feedAll(reset, {":1}\n"}, "line"), QStringList{});
        QCOMPARE(feedAll(reset, {"d", "ata: {\"b\":2}\n"}, "line"), QStringList{"data: {\"b\":2}"});
    }

    // A line that never ends stops at the limit: what came before it stays handed on, the
    // rest of the body is dropped, and a reset starts afresh.
    void unfinishedLineStopsAtTheLimit_data() {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<QStringList>("events");
        const QByteArray before = "data: {\"content\":\"kept\"}\n";
        const QStringList kept{"line:data: {\"content\":\"kept\"}"};
        // The decoder under test has a limit of 64 bytes. "data: " is 6 bytes, so 58 more reach
        // exactly 64 and pass, while 59 make 65 and fail. The finished line before it does not
        // count: its 25 bytes would otherwise push this row over as well.
        QTest::newRow("at the limit, kept")
            << Pieces{before, "data: " + QByteArray(58, 'x')} << kept;
        QTest::newRow("one byte over")
            << Pieces{before, "data: " + QByteArray(59, 'x')} << kept + QStringList{"too long"};
        // The pieces add up to 6, 46 and then 86 bytes, so the limit must hold for the sum and not
        // just for a single piece. The line feed and the complete data line that follow must not
        // bring the decoder back to life, and the report comes once.
        QTest::newRow("over in small pieces, then more")
            << Pieces{before, "data: ",    QByteArray(40, 'x'), QByteArray(40, 'x'),
                      "x\n",  "data: {}\n"}
            << kept + QStringList{"too long"};
    }
    void unfinishedLineStopsAtTheLimit() {
        QFETCH(Pieces, pieces);
        QFETCH(QStringList, events);
        StreamDecoder decoder(64);
        StreamRecorder recorder;
        for (const QByteArray& piece : pieces)
            decoder.feed(piece, recorder);
        // Log entries are left out, since these rows are about which lines survive and when the
        // limit is reported.
        QStringList seen = recorder.events.filter(QRegularExpression("^(line|too long)"));
        QCOMPARE(seen, events);
        // Once the limit is hit, the buffer has to be empty, so an endless line holds no memory,
        // and reset() has to clear the stopped state too. The new recorder keeps the earlier
        // events out of the last check.
        if (events.last() == "too long") {
            QVERIFY(decoder.buffered().isEmpty());
            decoder.reset();
            StreamRecorder after;
            decoder.feed("data: {}\n", after);
            QCOMPARE(after.only("line"), QStringList{"data: {}"});
        }
    }

    // After "oops" the decoder treats the body as plain text and no longer holds back the start of
    // a marker. If reset() kept that state, "da" would go out as text and "ta: x" would not be
    // seen as a data line.
    void resetEndsPlainText() {
        StreamDecoder decoder;
        QCOMPARE(feedAll(decoder, {"oops"}, "text"), QStringList{"oops"});
        decoder.reset();
        QCOMPARE(feedAll(decoder, {"da", "ta: x\n"}, "line"), QStringList{"data: x"});
    }

    void everyCutGivesTheSameLines() {
        // The range includes both ends, so the first and last rounds feed an empty piece before or
        // after the whole stream.
        for (qsizetype cut = 0; cut <= sampleStream.size(); ++cut) {
            StreamDecoder decoder;
            const QStringList events =
                feedAll(decoder, {sampleStream.first(cut), sampleStream.sliced(cut)}, "line");
            QVERIFY2(events == sampleLines, qPrintable(QString("cut at %1").arg(cut)));
        }
        // Small fixed sizes cut the stream in many places at once; size 1 cuts inside every
        // character and marker. The last piece may be shorter, as mid() stops at the end of the
        // data.
        for (int size = 1; size <= 7; ++size) {
            Pieces pieces;
            for (qsizetype at = 0; at < sampleStream.size(); at += size)
                pieces << sampleStream.mid(at, size);
            StreamDecoder decoder;
            StreamRecorder recorder;
            for (const QByteArray& piece : pieces)
                decoder.feed(piece, recorder);
            // Lines alone would not show a fragment that leaked out as plain text, so this checks
            // that no such event came at all.
            QVERIFY2(recorder.only("text").isEmpty(), qPrintable(QString("size %1").arg(size)));
            QCOMPARE(recorder.only("line"), sampleLines);
        }
    }

    void matchesThePlainRulesOnRandomBytes() {
        // Fragments that meet the rules' edges: line ends, the data: marker and its start,
        // multi-byte characters, bytes that are never valid UTF-8.
        const QList<QByteArray> fragments = {"data: ", "data:",    "d",    "da",       "ta",
                                             "\n",     "\r\n",     "\r",   " ",        "{\"a\":1}",
                                             "x",      "\xc3",     "\xa9", "\xf0\x9f", "\x98\x80",
                                             "\xff",   "\xe2\x82", "\xed"};
        // The fixed seed gives the same streams and cuts in each run, so a failing round can be
        // repeated. Adding a random call or changing the fragments shifts all the rounds after it.
        QRandomGenerator random(20250301);
        for (int round = 0; round < 3000; ++round) {
            QByteArray stream;
            // The upper bound is exclusive: a stream has 1 to 13 fragments, and the pieces below
            // have 1 to 5 bytes.
            const int fragmentCount = random.bounded(1, 14);
            for (int i = 0; i < fragmentCount; ++i)
                stream += fragments[random.bounded(int(fragments.size()))];
            StreamDecoder decoder;
            testsupport::ReferenceStreamDecoder reference;
            QStringList events;
            {
                StreamRecorder recorder;
                for (qsizetype at = 0; at < stream.size();) {
                    const QByteArray piece = stream.mid(at, random.bounded(1, 6));
                    // Advances by the real size, since mid() returns less than asked for at the
                    // end of the stream.
                    at += piece.size();
                    decoder.feed(piece, recorder);
                    reference.feed(piece);
                }
                events = recorder.events;
            }
            // The events must match in content and order, and the buffers must match too, because
            // a wrong leftover would show up only in a later feed. The failing stream is printed
            // percent-encoded, as it may hold bytes that can't be shown.
            QVERIFY2(events == reference.events, stream.toPercentEncoding().constData());
            QVERIFY2(decoder.buffered() == reference.buffered(),
                     stream.toPercentEncoding().constData());
        }
    }

    void lossyDecoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("valid") << QByteArray("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80")
                               << QString::fromUtf8("aé€😀");
        QTest::newRow("stray continuation") << QByteArray("a\x80z") << "a" + replacement + "z";
        // E2 82 is a valid start that "z" breaks off, so both bytes share one replacement and the
        // "z" is kept.
        QTest::newRow("cut three-byte character is one replacement")
            << QByteArray("\xe2\x82z") << replacement + "z";
        QTest::newRow("cut four-byte character is one replacement")
            << QByteArray("\xf0\x9f\x98z") << replacement + "z";
        QTest::newRow("overlong two bytes") << QByteArray("\xc0\xaf") << replacement.repeated(2);
        // After E0 the next byte must be at least A0, so 80 already breaks the sequence. Without a
        // valid start to group, each of the three bytes is replaced by itself.
        QTest::newRow("overlong three bytes")
            << QByteArray("\xe0\x80\xaf") << replacement.repeated(3);
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << replacement.repeated(3);
        QTest::newRow("beyond U+10FFFF")
            << QByteArray("\xf4\x90\x80\x80") << replacement.repeated(4);
        QTest::newRow("never valid bytes") << QByteArray("\xf5\xfe\xff") << replacement.repeated(3);
        QTest::newRow("cut character at the end") << QByteArray("a\xf0\x9f") << "a" + replacement;
        // The second C3 ends the first character but must not be swallowed with it, since it
        // begins the "é".
        QTest::newRow("lead interrupted by lead")
            << QByteArray("\xc3\xc3\xa9") << replacement + QString::fromUtf8("é");
    }
    void lossyDecoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decodeUtf8Lossy(bytes), text);
        Utf8Scanner scanner;
        scanner.scan(bytes);
        // The decoder gets the complete input and replaces a cut character at the end, whereas the
        // scanner reports it as open, not as invalid. Only the two answers together say whether
        // the text holds a replacement: for "a\xf0\x9f" sawInvalid() alone would not do.
        QCOMPARE(scanner.sawInvalid() || scanner.endsInsideCharacter(), text.contains(replacement));
    }

    // "open" is the number of bytes already seen of an unfinished character at the end of the last
    // piece: F0 9F 98 gives 3. An open character is not an error, so "invalid" stays false for it.
    void scannerSeesCharactersCutAcrossPieces_data() {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<int>("open");
        QTest::addColumn<bool>("invalid");
        QTest::newRow("ascii") << Pieces{"abcdefghijklmnopq"} << 0 << false;
        QTest::newRow("two-byte lead at the end") << Pieces{"abc\xc3"} << 1 << false;
        QTest::newRow("completed in the next piece") << Pieces{"abc\xc3", "\xa9"} << 0 << false;
        QTest::newRow("four bytes over three pieces")
            << Pieces{"\xf0", "\x9f\x98", "\x80"} << 0 << false;
        QTest::newRow("three of four bytes") << Pieces{"\xf0", "\x9f\x98"} << 3 << false;
        // The narrower range for the second byte depends on the lead, so the scanner has to
        // remember more between pieces than how many bytes are due. 9F fails after E0 and can't
        // start a character itself, which leaves nothing open.
        QTest::newRow("E0 needs A0 or more") << Pieces{"\xe0", "\x9f"} << 0 << true;
        QTest::newRow("F4 allows at most 8F") << Pieces{"\xf4", "\x90"} << 0 << true;
        // The new lead both breaks the old character and opens its own, so the result is invalid
        // with one byte open.
        QTest::newRow("cut short, then a new lead") << Pieces{"\xe2\x82", "\xc3"} << 1 << true;
        QTest::newRow("long valid piece ending in a cut character")
            << Pieces{QByteArray(37, 'x') + "\xc3\xa9\xe2\x82\xac" + "\xf0\x9f\x98"} << 3 << false;
        // The long rows put the edge behind a run of ASCII. Here FF must still be reported after
        // the scan has moved on to E2 82, which is left open with two bytes.
        QTest::newRow("long piece, invalid inside")
            << Pieces{QByteArray(40, 'x') + "\xc3\xa9\xff\xe2\x82"} << 2 << true;
        QTest::newRow("long piece closing a character from before")
            << Pieces{"\xe2", "\x82\xac" + QByteArray(40, 'y')} << 0 << false;
    }
    void scannerSeesCharactersCutAcrossPieces() {
        QFETCH(Pieces, pieces);
        QFETCH(int, open);
        QFETCH(bool, invalid);
        Utf8Scanner scanner;
        for (const QByteArray& piece : pieces)
            scanner.scan(piece);
        QCOMPARE(scanner.openBytes(), open);
        QCOMPARE(scanner.endsInsideCharacter(), open > 0);
        QCOMPARE(scanner.sawInvalid(), invalid);
    }

    void wireNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<SSEEventType>("type");
        QTest::addColumn<int>("order");
        const QList<std::pair<const char*, SSEEventType>> table = {
            {"chat_id", SSEEventType::chatId},
            {"title", SSEEventType::title},
            {"content", SSEEventType::content},
            {"thinking_start", SSEEventType::thinkingStart},
            {"thinking_end", SSEEventType::thinkingEnd},
            {"thinking_summary", SSEEventType::thinkingSummary},
            {"thinking_part_start", SSEEventType::thinkingPartStart},
            {"thinking_part_end", SSEEventType::thinkingPartEnd},
            {"thinking_duration", SSEEventType::thinkingDuration},
            {"web_search_start", SSEEventType::webSearchStart},
            {"web_search_end", SSEEventType::webSearchEnd},
            {"sources", SSEEventType::sources},
            {"url", SSEEventType::url},
            {"image_generate_start", SSEEventType::imageGenerateStart},
            {"image_generation_part", SSEEventType::imageGenerationPart},
            {"image_generate_end", SSEEventType::imageGenerateEnd},
            {"error", SSEEventType::error},
            {"finish_reason", SSEEventType::finishReason},
            {"message_id", SSEEventType::messageId},
            {"summary_message_id", SSEEventType::summaryMessageId},
            {"model_preparing", SSEEventType::modelPreparing},
            {"unknown", SSEEventType::unknown},
        };
        // The row index is the expected numeric value of the type, so the table has to follow the
        // order of the enum. A type inserted in the middle of just one of them fails from that row
        // on.
        for (int i = 0; i < table.size(); ++i)
            QTest::newRow(table[i].first) << table[i].first << table[i].second << i;
    }
    void wireNames() {
        QFETCH(QString, name);
        QFETCH(SSEEventType, type);
        QFETCH(int, order);
        QCOMPARE(int(type), order);
        QCOMPARE(QString(wireName(type)), name);
        // The capture has to exist before the line is parsed, or messages logged by the parser
        // would be missed.
        testsupport::DiagnosticsCapture capture;
        const std::optional<SSEEvent> event =
            SSEEvent::fromStreamLine("data: {\"" + name + "\": true}");
        QVERIFY(event);
        QCOMPARE(event->type(), type);
        QCOMPARE(event->value(), std::optional<QJsonValue>(true));
        // The name "unknown" is treated like any name outside the list: it gives an event and is
        // logged. Every other name in the table must parse without a message.
        const QStringList unknownLine = {"Unknown SSE event: data: {\"unknown\": true}"};
        QCOMPARE(capture.lines(), type == SSEEventType::unknown ? unknownLine : QStringList{});
    }

    // A line ends in one of three ways: an event; a failure of the JSON reader, which logs the
    // reader's message and then the general one; or a failure with the general message alone.
    // "readerError" marks the second way, and "logs" lists what follows the reader's message.
    void parse_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("gives");
        QTest::addColumn<SSEEventType>("type");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("readerError");
        QTest::addColumn<QStringList>("logs");
        const auto failed = [](const QString& line) {
            return QStringList{"Failed to parse SSE line: " + line};
        };
        QTest::newRow("content") << QString::fromUtf8("data: {\"content\": \"Hé 😀\"}") << true
                                 << SSEEventType::content << QJsonValue(QString::fromUtf8("Hé 😀"))
                                 << false << QStringList{};
        QTest::newRow("blanks around")
            << " \tdata: {\"title\":\"T\"}\r" << true << SSEEventType::title << QJsonValue("T")
            << false << QStringList{};
        // A JSON null is a value: the event holds an optional with Null in it, not an empty
        // optional.
        QTest::newRow("null value stays")
            << "data: {\"error\": null}" << true << SSEEventType::error
            << QJsonValue(QJsonValue::Null) << false << QStringList{};
        QTest::newRow("object value")
            << "data: {\"sources\": {\"a\": [1]}}" << true << SSEEventType::sources
            << QJsonValue(QJsonObject{{"a", QJsonArray{1}}}) << false << QStringList{};
        // 18446744073709551615 is beyond the signed 64-bit range, so it is expected as a double.
        QTest::newRow("nested values")
            << "data: {\"sources\": [1, -2, 2.5, 18446744073709551615, true, null, \"s\", {}]}"
            << true << SSEEventType::sources
            << QJsonValue(QJsonArray{1, -2, 2.5, 18446744073709551615.0, true, QJsonValue::Null,
                                     "s", QJsonObject{}})
            << false << QStringList{};
        // JSON wants control characters escaped, but the reader accepts a raw one and keeps it in
        // the value.
        QTest::newRow("raw control character")
            << "data: {\"content\": \"a\x01b\"}" << true << SSEEventType::content
            << QJsonValue("a\x01b") << false << QStringList{};
        // The unpaired half is kept as it came, not turned into a replacement character or an
        // error.
        QTest::newRow("unpaired surrogate escape")
            << "data: {\"content\": \"\\ud800\"}" << true << SSEEventType::content
            << QJsonValue(QString(QChar(0xD800))) << false << QStringList{};
        QTest::newRow("integer beyond 64 bits")
            << "data: {\"chat_id\": 123456789012345678901234567890}" << true << SSEEventType::chatId
            << QJsonValue(123456789012345678901234567890.0) << false << QStringList{};
        // Trimming applies to the line and not to the name, so "title " is a different name from
        // "title". The event still comes, with its value.
        QTest::newRow("blank inside the name")
            << "data: {\"title \": \"x\"}" << true << SSEEventType::unknown << QJsonValue("x")
            << false << QStringList{"Unknown SSE event: data: {\"title \": \"x\"}"};
        QTest::newRow("tab inside the name")
            << "data: {\"content\t\": \"x\"}" << true << SSEEventType::unknown << QJsonValue("x")
            << false << QStringList{"Unknown SSE event: data: {\"content\t\": \"x\"}"};
        QTest::newRow("name not in the list")
            << "data: {\"foo\": 1}" << true << SSEEventType::unknown << QJsonValue(1) << false
            << QStringList{"Unknown SSE event: data: {\"foo\": 1}"};
        QTest::newRow("[DONE]") << "data: [DONE]" << false << SSEEventType::unknown << QJsonValue()
                                << true << failed("data: [DONE]");
        // The reader wants an object or array at the top, so a bare value is its own error. The
        // array row below is valid JSON that gives no event, so the reader logs nothing there.
        QTest::newRow("bare number") << "data: 42" << false << SSEEventType::unknown << QJsonValue()
                                     << true << failed("data: 42");
        QTest::newRow("bare string") << "data: \"x\"" << false << SSEEventType::unknown
                                     << QJsonValue() << true << failed("data: \"x\"");
        QTest::newRow("trailing garbage") << "data: {\"a\":1} x" << false << SSEEventType::unknown
                                          << QJsonValue() << true << failed("data: {\"a\":1} x");
        QTest::newRow("cut JSON") << "data: {\"content\": \"x" << false << SSEEventType::unknown
                                  << QJsonValue() << true << failed("data: {\"content\": \"x");
        // The parser wants the blank after "data:", and the line fails without a message from the
        // reader, although the JSON behind it is valid.
        QTest::newRow("no blank after the colon")
            << "data:{\"content\":\"x\"}" << false << SSEEventType::unknown << QJsonValue() << false
            << failed("data:{\"content\":\"x\"}");
        QTest::newRow("nothing after the marker") << "data: " << false << SSEEventType::unknown
                                                  << QJsonValue() << false << failed("data: ");
        QTest::newRow("empty object") << "data: {}" << false << SSEEventType::unknown
                                      << QJsonValue() << false << failed("data: {}");
        QTest::newRow("array") << "data: [{\"content\": \"x\"}]" << false << SSEEventType::unknown
                               << QJsonValue() << false << failed("data: [{\"content\": \"x\"}]");
        QTest::newRow("other field") << "event: content" << false << SSEEventType::unknown
                                     << QJsonValue() << false << failed("event: content");
    }
    void parse() {
        QFETCH(QString, line);
        QFETCH(bool, gives);
        QFETCH(SSEEventType, type);
        QFETCH(QJsonValue, value);
        QFETCH(bool, readerError);
        QFETCH(QStringList, logs);
        testsupport::DiagnosticsCapture capture;
        const std::optional<SSEEvent> event = SSEEvent::fromStreamLine(line);
        QCOMPARE(event.has_value(), gives);
        if (gives) {
            QCOMPARE(event->type(), type);
            QCOMPARE(event->value(), std::optional<QJsonValue>(value));
        }
        QStringList lines = capture.lines();
        if (readerError) {
            QVERIFY(!lines.isEmpty());
            const QString first = lines.takeFirst();
            // The description between head and tail is the reader's own wording, so just the frame
            // is compared. The size check then makes sure that something stands between the two.
            const QString head = "SSEEvent parse error: ";
            const QString tail = " for line: " + line;
            QVERIFY2(first.startsWith(head) && first.endsWith(tail), qPrintable(first));
            QVERIFY2(first.size() > head.size() + tail.size(), "the reader's description is empty");
        }
        // takeFirst() has removed the reader's message, so for both kinds of failure one general
        // message is left to compare.
        QCOMPARE(lines, logs);
    }

    // These payloads sit where two JSON readers could easily differ: escaped names, unpaired
    // surrogates, repeated or several names, numbers out of range, misplaced commas. The expected
    // result comes from the reference parser, so a new payload needs no expectation of its own.
    void readersAgreeWithTheReference_data() {
        QTest::addColumn<QString>("payload");
        const QStringList payloads = {
            "{\"content\": \"plain\"}",
            " {\"content\":\"\"} ",
            "{\"content\": \"tab\tinside\"}",
            "{\"content\": \"line\\nbreak \\\"q\\\" \\u00e9 \\ud83d\\ude00\"}",
            QString::fromUtf8("{\"content\": \"çö 😀 数据\"}"),
            "{\"content\": \"" + QString(QChar(0xD83D)) + "\"}",
            "{\"content\": \"" + QString(QChar(0xDE00)) + "x\"}",
            "{\"Content\": \"x\"}",
            "{\"content2\": \"x\"}",
            "{\"c\\u006fntent\": \"x\"}",
            "{\"a_very_long_name_beyond_any_event_name\": \"x\"}",
            "{\"title \": \"x\"}",
            "{\"content\t\": \"x\"}",
            "{ \"title\" : \"x\" }",
            "{\"\": \"x\"}",
            "{\"content\": \"x\"",
            "{\"content\": \"x\"}}",
            "{\"content\" \"x\"}",
            "{\"content\": \"x\",}",
            "{\"b\": 1, \"a\": 2}",
            "{\"a\": 1, \"a\": 2}",
            "{\"chat_id\": -0}",
            "{\"chat_id\": 1.5e300}",
            "{\"chat_id\": 1e400}",
            "{\"chat_id\": 0.1}",
            "{\"chat_id\": 007}",
            "{\"sources\": [{\"t\": \"x\", \"u\": null}, false]}",
            "[\"content\", \"x\"]",
            "\"content\"",
            "null",
            "",
        };
        for (const QString& payload : payloads)
            QTest::newRow(qPrintable(payload)) << payload;
    }
    void readersAgreeWithTheReference() {
        QFETCH(QString, payload);
        const QString line = "data: " + payload;
        const testsupport::ReferenceEvent expected = testsupport::referenceParse(line);
        testsupport::DiagnosticsCapture capture;
        const std::optional<SSEEvent> event = SSEEvent::parse(line);
        QCOMPARE(event.has_value(), expected.name.has_value());
        if (event) {
            // The reference gives the name as text. Mapping it to a type first lets names outside
            // the list, such as "Content", be compared as well.
            QCOMPARE(event->type(), sseEventTypeForWireName(expected.name->toUtf8()));
            QCOMPARE(event->value(), std::optional<QJsonValue>(expected.value));
        }
        // parse() may log the reader's error and nothing else. The messages about unknown events
        // and failed lines belong to fromStreamLine(), which the rows above test.
        QCOMPARE(capture.lines().size(), expected.readerError ? 1 : 0);
    }

    void intValue_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<OptInt>("value");
        QTest::newRow("number") << "42" << OptInt(42);
        QTest::newRow("negative") << "-7" << OptInt(-7);
        QTest::newRow("whole-valued float") << "4.0" << OptInt(4);
        QTest::newRow("exponent") << "1e2" << OptInt(100);
        QTest::newRow("fraction") << "4.5" << OptInt();
        // This value has to stay an integer all the way: as a double it would round up to
        // 9223372036854775808, which no longer fits.
        QTest::newRow("largest") << "9223372036854775807"
                                 << OptInt(std::numeric_limits<qint64>::max());
        QTest::newRow("smallest") << "-9223372036854775808"
                                  << OptInt(std::numeric_limits<qint64>::min());
        // One above the largest value gives no result; it must not wrap round or be clamped to the
        // maximum.
        QTest::newRow("overflow") << "9223372036854775808" << OptInt();
        QTest::newRow("huge") << "1e30" << OptInt();
        // Text is converted too, but strictly: a sign is fine, while a blank, a fraction or an
        // empty string gives nothing. "4.5" fails here just as the number 4.5 does.
        QTest::newRow("text") << "\"42\"" << OptInt(42);
        QTest::newRow("signed text") << "\"+42\"" << OptInt(42);
        QTest::newRow("text overflow") << "\"9223372036854775808\"" << OptInt();
        QTest::newRow("fraction text") << "\"4.5\"" << OptInt();
        QTest::newRow("blank in text") << "\" 42\"" << OptInt();
        QTest::newRow("empty text") << "\"\"" << OptInt();
        QTest::newRow("true") << "true" << OptInt();
        QTest::newRow("null") << "null" << OptInt();
        QTest::newRow("array") << "[42]" << OptInt();
    }
    void intValue() {
        QFETCH(QString, payload);
        QFETCH(OptInt, value);
        // The payload goes into the JSON as it stands, which is why the text rows bring their own
        // quotes.
        const std::optional<SSEEvent> event =
            SSEEvent::parse("data: {\"chat_id\": " + payload + "}");
        QVERIFY(event);
        QCOMPARE(event->type(), SSEEventType::chatId);
        QCOMPARE(event->intValue(), value);
    }

    void stringValueOnlyForStrings() {
        QCOMPARE(SSEEvent::parse("data: {\"url\": \"https://x\"}")->stringValue(),
                 std::optional<QString>("https://x"));
        // No conversion in this direction: intValue() reads "42" as a number, but stringValue()
        // does not turn 5 into "5".
        QCOMPARE(SSEEvent::parse("data: {\"url\": 5}")->stringValue(), std::nullopt);
        QCOMPARE(SSEEvent::parse("data: {\"url\": null}")->stringValue(), std::nullopt);
        // An event can also be built without a value, which differs from a JSON null. Both
        // accessors must cope with the empty optional.
        const SSEEvent noValue(SSEEventType::url, std::nullopt);
        QCOMPARE(noValue.stringValue(), std::nullopt);
        QCOMPARE(noValue.intValue(), std::nullopt);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestStreamDecoding)
#include "tst_streamdecoding.moc"
