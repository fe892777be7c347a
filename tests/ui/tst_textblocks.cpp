// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TextBlocks.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using ui::TextBlocks;

namespace {

QStringList blocksOf(const QString& text, qsizetype maxLength) {
    const QList<qsizetype> starts = TextBlocks::blockStarts(text, 0, maxLength);
    QStringList blocks;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qsizetype end = i + 1 < starts.size() ? starts.at(i + 1) : text.size();
        blocks << text.mid(starts.at(i), end - starts.at(i));
    }
    return blocks;
}

} // namespace

class TestTextBlocks : public QObject {
    Q_OBJECT
private slots:
    // Split and joined, a text comes back exactly; no block is longer than the limit, and a
    // cut never falls inside a character.
    void blocksJoinToTheText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("blocks"); // with a limit of 8 characters
        QTest::newRow("empty") << QString() << QStringList{""};
        QTest::newRow("one line") << "Hello" << QStringList{"Hello"};
        QTest::newRow("lines gathered up to the limit")
            << "ab\ncd\nef\ngh" << QStringList{"ab\ncd\n", "ef\ngh"};
        QTest::newRow("line break at the end") << "abc\n" << QStringList{"abc\n"};
        QTest::newRow("paragraphs")
            << "one\n\ntwo\n\nthree" << QStringList{"one\n\n", "two\n\n", "three"};
        QTest::newRow("line longer than a block")
            << "0123456789abcdefXYZ" << QStringList{"01234567", "89abcdef", "XYZ"};
        QTest::newRow("CR LF") << "ab\r\ncd\r\nef" << QStringList{"ab\r\ncd\r\n", "ef"};
        QTest::newRow("emoji across the edge")
            << QString::fromUtf8("1234567😀89") << QStringList{"1234567", QString::fromUtf8("😀89")};
        QTest::newRow("combining marks across the edge")
            << QString::fromUtf8("123456e\u0301\u0323x")
            << QStringList{"123456", QString::fromUtf8("e\u0301\u0323x")};
    }
    void blocksJoinToTheText() {
        QFETCH(QString, text);
        QFETCH(QStringList, blocks);
        QCOMPARE(blocksOf(text, 8), blocks);
        QCOMPARE(blocks.join(QString()), text);
    }

    // A text that grows piece by piece ends in the same blocks as the whole text split once:
    // appending never moves a block before the last.
    void growingTextKeepsEarlierBlocks() {
        QRandomGenerator random(7);
        const QString alphabet = QString::fromUtf8("ab \n\r😀e\u0301");
        for (int round = 0; round < 50; ++round) {
            TextBlocks model;
            model.setProperty("text", QString());
            QString text;
            while (text.size() < 3000) {
                const int pieceLength = random.bounded(1, 60);
                for (int i = 0; i < pieceLength; ++i)
                    text += alphabet.mid(random.bounded(qsizetype(alphabet.size())), 1);
                model.setText(text);
            }
            const QList<qsizetype> whole = TextBlocks::blockStarts(text);
            QCOMPARE(model.rowCount(), int(whole.size()));
            QString joined;
            for (int row = 0; row < model.rowCount(); ++row) {
                const qsizetype end = row + 1 < whole.size() ? whole.at(row + 1) : text.size();
                const QString exact = text.mid(whole.at(row), end - whole.at(row));
                QVERIFY(exact.startsWith(model.block(row)));
                joined += exact;
            }
            QCOMPARE(joined, text);
        }
    }

    // A streamed piece changes the last block only; blocks before it are left alone.
    void streamedPieceChangesOnlyTheLastBlock() {
        TextBlocks model;
        model.setText(QString(TextBlocks::maxBlockLength - 10, 'a') + "\n" + "tail");
        QCOMPARE(model.rowCount(), 1);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        model.setText(model.text() + QString(20, 'b'));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        model.setText(model.text() + " more");
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 1);
        QCOMPARE(model.block(1), "tail" + QString(20, 'b') + " more");
        QCOMPARE(model.block(0), QString(TextBlocks::maxBlockLength - 10, 'a'));
        QCOMPARE(reset.size(), 0);

        // Any other change starts over.
        model.setText("other");
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.block(0), "other");
    }

    // A megabyte without a space or a line break is a thousand blocks of a thousand
    // characters, each laid out on its own.
    void unbreakableTextIsCutIntoBoundedBlocks() {
        const QString text(1 << 20, 'x');
        const QList<qsizetype> starts = TextBlocks::blockStarts(text);
        QCOMPARE(starts.size(),
                 (text.size() + TextBlocks::maxBlockLength - 1) / TextBlocks::maxBlockLength);
        for (qsizetype i = 1; i < starts.size(); ++i)
            QCOMPARE(starts.at(i) - starts.at(i - 1), TextBlocks::maxBlockLength);
    }
};

QTEST_GUILESS_MAIN(TestTextBlocks)
#include "tst_textblocks.moc"
