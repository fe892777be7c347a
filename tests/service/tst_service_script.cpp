// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceTestSupport.h"
#include "script/ScriptFile.h"
#include "script/ScriptPlayer.h"
#include "script/ScriptSource.h"

#include <QTemporaryDir>
#include <QTest>

using namespace service;
using servicetest::RecordingSink;

namespace {

// Runs small scripts through parseScript, plays the resulting answers into a RecordingSink and
// compares the recorded writes, waits and outcome with literal values. Malformed texts stop at the
// parser, where only the error is compared. The last test reads its script through ScriptSource
// from a file in a temporary directory. Each playing test makes its own sink, so the tests share
// nothing but this constant placeholder map.
const QMap<QByteArray, QByteArray> numbers{{"${chat_id}", "12"}, {"${message_id}", "40"}};

// For texts that must parse: a parse error ends the whole test program through qFatal, because
// QVERIFY returns without a value and so cannot stand in a function with a result. Sections after
// the first are dropped silently.
ScriptAnswer only(const QByteArray& text) {
    const Script script = parseScript(text);
    if (!script.ok())
        qFatal("%s", qPrintable(script.error));
    return script.answers.first();
}

} // namespace

class ServiceScriptTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void malformedScripts_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown directive") << QByteArray("# x\nshout loud") << "line 2: unknown";
        QTest::newRow("status range") << QByteArray("status 99") << "line 1: status";
        QTest::newRow("bad delay") << QByteArray("delay soon") << "line 1: delay";
        QTest::newRow("event json") << QByteArray("event content {oops") << "line 1: event";
        QTest::newRow("raw escape") << QByteArray("raw \\q") << "line 1: raw";
        QTest::newRow("line end") << QByteArray("line-end cr") << "line 1: line-end";
        QTest::newRow("negative pieces") << QByteArray("pieces -1") << "line 1: pieces";
    }
    void malformedScripts() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const Script script = parseScript(text);
        QVERIFY(!script.ok());
        QVERIFY2(script.error.startsWith(error), qPrintable(script.error));
    }

    void eventsAndPlaceholders() {
        RecordingSink sink;
        // A doubled backslash reaches the script as an escape, while a single \n ends the script
        // line. So the raw line carries two escaped line ends, which raw turns into real ones.
        const ScriptAnswer answer = only("event chat_id ${chat_id}\n"
                                         "event title \"Hi\"\n"
                                         "data {\"content\": \"A\\u00e9\"}\n"
                                         "raw : comment\\n\\n\n"
                                         "event message_id ${message_id}\n");
        QCOMPARE(playScript(answer, numbers, sink), PlayOutcome::Completed);
        QCOMPARE(sink.all(), QByteArray("data: {\"chat_id\":12}\n\n"
                                        "data: {\"title\":\"Hi\"}\n\n"
                                        "data: {\"content\": \"A\\u00e9\"}\n\n"
                                        ": comment\n\n"
                                        "data: {\"message_id\":40}\n\n"));
        // Here the JSON is decoded, so the escape becomes a real é. The title, the ids and the raw
        // comment add nothing to the text.
        QCOMPARE(answer.contentText(), QString::fromUtf8("Aé"));
    }

    void crlfLineEnds() {
        RecordingSink sink;
        playScript(only("line-end crlf\nevent content \"x\"\n"), numbers, sink);
        // The setting covers both line ends of an event, the one after the data and the blank
        // line.
        QCOMPARE(sink.all(), QByteArray("data: {\"content\":\"x\"}\r\n\r\n"));
    }

    void piecesOfFixedSizeWithPauses() {
        RecordingSink sink;
        const ScriptAnswer answer = only("pieces 4\npiece-delay 25\nraw abcdefghij\nraw kl\n");
        QCOMPARE(playScript(answer, numbers, sink), PlayOutcome::Completed);
        // Each raw step is cut by itself: ten bytes give 4, 4 and 2, and "ij" is not filled up
        // with "kl".
        QCOMPARE(sink.writes, (QList<QByteArray>{"abcd", "efgh", "ij", "kl"}));
        // Four writes have three pauses, one fewer than the writes. Scripts count in milliseconds
        // and the sink in seconds, so 25 becomes 0.025.
        QCOMPARE(sink.waits, (QList<double>{0.025, 0.025, 0.025}));
    }

    void dropAfterBytes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("inside a line")
            << QByteArray("drop-after 7\nraw 0123456789\nraw more") << QByteArray("0123456");
        // The limit cuts through a piece: 2 + 2 + 1 bytes make the five.
        QTest::newRow("with pieces")
            << QByteArray("drop-after 5\npieces 2\nraw 0123456789") << QByteArray("01234");
        QTest::newRow("before anything") << QByteArray("drop-after 0\nraw 0123") << QByteArray();
        // Reaching the limit with the very last byte still counts as a drop, not as a completed
        // play.
        QTest::newRow("exactly at the end")
            << QByteArray("drop-after 4\nraw 0123") << QByteArray("0123");
    }
    void dropAfterBytes() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, sent);
        RecordingSink sink;
        QCOMPARE(playScript(only(text), numbers, sink), PlayOutcome::Dropped);
        QCOMPARE(sink.all(), sent);
    }

    void delaysAndStalls() {
        RecordingSink sink;
        playScript(only("delay 250\nraw a\nstall 1500\nstall\n"), numbers, sink);
        // A stall without a number waits for maxStallMs.
        QCOMPARE(sink.waits, (QList<double>{0.25, 1.5, maxStallMs / 1000.0}));
    }

    void clientGoneEndsThePlay() {
        RecordingSink sink;
        sink.gone = true;
        QCOMPARE(playScript(only("raw a\nraw b"), numbers, sink), PlayOutcome::ClientGone);
    }

    void statusAndSections() {
        const Script script =
            parseScript("status 500\nraw {\"error\":\"down\"}\n---\nevent content \"ok\"\n");
        // The status belongs to its own section: the 500 of the first does not carry over, and the
        // second falls back to 200.
        QVERIFY(script.ok());
        QCOMPARE(script.answers.size(), 2);
        QCOMPARE(script.answers[0].status, 500);
        QCOMPARE(script.answers[1].status, 200);
    }

    // The file is read for every request: the n-th request gets the n-th section, the last
    // repeats, and a change of the file shows at the next request.
    void sourceRereadsTheFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("answers.script");
        // A failing QVERIFY in here leaves only the lambda, and the test goes on. The file is
        // closed when the lambda ends, which puts the buffered text on disk before the source
        // reads it.
        auto writeFile = [&](const QByteArray& text) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
        };
        writeFile("raw one\n---\nraw two\n");
        ScriptSource source(path);
        QCOMPARE(source.check(), QString());
        QString error;
        QCOMPARE(source.next(error)->steps.first().text, QByteArray("one"));
        QCOMPARE(source.next(error)->steps.first().text, QByteArray("two"));
        QCOMPARE(source.next(error)->steps.first().text, QByteArray("two"));
        writeFile("bogus\n");
        // A broken file gives no answer at all; the sections read earlier are not used in its
        // place.
        QVERIFY(!source.next(error));
        QVERIFY(error.contains("line 1"));
        QVERIFY(!ScriptSource(dir.filePath("missing")).check().isEmpty());
    }
};

QTEST_GUILESS_MAIN(ServiceScriptTest)
#include "tst_service_script.moc"
