// SPDX-License-Identifier: GPL-3.0-or-later
// The line a notification shows of an answer: what a person reads first, without markup.
#include "ui/chat/AnswerNotice.h"

#include <QTest>

// Feeds Markdown to AnswerNotice::firstLine and compares the result with the expected plain line.
// The _data slot supplies the rows, and QTest runs the slot of the same name once for each of
// them. Beside the exact text, each row is held to maxLength, which here counts UTF-16 units and
// includes the ellipsis.
class TestAnswerNotice : public QObject {
    Q_OBJECT

private slots:
    void firstLineIsWhatAPersonReadsFirst_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("line");
        const qsizetype max = ui::AnswerNotice::maxLength;
        const QString ellipsis(QChar(0x2026));
        QTest::newRow("marks") << "**Six** times *seven* is `42`.\nMore."
                               << "Six times seven is 42.";
        QTest::newRow("heading") << "## The answer\n\nForty-two."
                                 << "The answer";
        QTest::newRow("blank lines first") << "\n\n   \nForty-two."
                                           << "Forty-two.";
        QTest::newRow("list item")
            << "- first point\n- second" << QString::fromUtf8("\u2022 first point");
        QTest::newRow("link") << "[the docs](https://example.org/a) say so"
                              << "the docs say so";
        QTest::newRow("spaces inside") << "a \t  b"
                                       << "a b";
        QTest::newRow("nothing to read") << ""
                                         << "";
        QTest::newRow("just the limit") << QString(max, 'a') << QString(max, 'a');
        // One letter too many costs two: max + 1 letters come back as max - 1 letters plus the
        // ellipsis, exactly max units.
        QTest::newRow("past the limit")
            << QString(max + 1, 'a') << QString(max - 1, 'a') + ellipsis;
        // Cut before a pair, never between its halves.
        const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
        // The pair fills units max - 2 and max - 1. Keeping max - 1 units would leave half of it,
        // so the cut moves back to max - 2.
        QTest::newRow("a pair at the cut")
            << QString(max - 2, 'a') + pair + "bb" << QString(max - 2, 'a') + ellipsis;
    }
    void firstLineIsWhatAPersonReadsFirst() {
        QFETCH(QString, markdown);
        QFETCH(QString, line);
        QCOMPARE(ui::AnswerNotice::firstLine(markdown), line);
        QVERIFY(line.size() <= ui::AnswerNotice::maxLength);
    }
};

QTEST_GUILESS_MAIN(TestAnswerNotice)
#include "tst_answernotice.moc"
