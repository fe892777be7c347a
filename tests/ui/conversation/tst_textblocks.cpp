// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlocksFixture.h"
#include "chat/ChatMessagesModel.h"
#include "chat/ChatViewModel.h"
#include "ui/conversation/TextBlocks.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using ui::TextBlocks;
using uitest::Conversation;

namespace {

QStringList blocksOf(const QString& text, qsizetype maxLength) {
    const QList<ui::BlockStart> starts = TextBlocks::blockStarts(text, {}, maxLength);
    QStringList blocks;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qsizetype end = i + 1 < starts.size() ? starts.at(i + 1).at : text.size();
        blocks << text.mid(starts.at(i).at, end - starts.at(i).at);
    }
    return blocks;
}

} // namespace

class TestTextBlocks : public QObject {
    Q_OBJECT
private slots:
    // Split and joined, a text comes back exactly; a paragraph is kept whole up to the
    // longest a row may be, and one longer than that is cut into blocks of the limit, at a
    // line break or a space where there is one; a cut never falls inside a character.
    void blocksJoinToTheText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("blocks"); // with a limit of 8, so at most 32 characters
        const QString words = QStringLiteral("Some words that go on past the longest row");
        const QString letters(32, u'y');
        QTest::newRow("empty") << QString() << QStringList{""};
        QTest::newRow("one line") << "Hello" << QStringList{"Hello"};
        QTest::newRow("lines of one paragraph kept whole")
            << "ab\ncd\nef\ngh" << QStringList{"ab\ncd\nef\ngh"};
        QTest::newRow("line break at the end") << "abc\n" << QStringList{"abc\n"};
        QTest::newRow("paragraphs") << "one\n\ntwo\n\nthree\n"
                                    << QStringList{"one\n\n", "two\n\n", "three\n"};
        QTest::newRow("paragraph past the longest row cut at spaces")
            << words
            << QStringList{"Some ", "words ", "that go ", "on past ", "the ", "longest ", "row"};
        QTest::newRow("paragraph past the longest row cut at line breaks")
            << "Some words that go\non past the\nlongest row\nin a few\nlines"
            << QStringList{"Some ",    "words ", "that go\n", "on past ", "the\n",
                           "longest ", "row\n",  "in a ",     "few\n",    "lines"};
        QTest::newRow("line longer than the longest row")
            << QString(36, u'x')
            << QStringList{QString(8, u'x'), QString(8, u'x'), QString(8, u'x'), QString(8, u'x'),
                           QString(4, u'x')};
        QTest::newRow("CR LF") << "ab\r\n\r\ncd\r\n\r\nef\r\n"
                               << QStringList{"ab\r\n\r\n", "cd\r\n\r\n", "ef\r\n"};
        QTest::newRow("emoji across the edge")
            << letters + QString::fromUtf8("1234567😀89") << QStringList{letters.first(8),
                                                                        letters.sliced(8, 8),
                                                                        letters.sliced(16, 8),
                                                                        letters.sliced(24),
                                                                        "1234567",
                                                                        QString::fromUtf8("😀89")};
        QTest::newRow("combining marks across the edge")
            << letters + QString::fromUtf8("123456e\u0301\u0323x")
            << QStringList{letters.first(8),
                           letters.sliced(8, 8),
                           letters.sliced(16, 8),
                           letters.sliced(24),
                           "123456",
                           QString::fromUtf8("e\u0301\u0323x")};
    }
    void blocksJoinToTheText() {
        QFETCH(QString, text);
        QFETCH(QStringList, blocks);
        QCOMPARE(blocksOf(text, 8), blocks);
        QCOMPARE(blocks.join(QString()), text);
    }

    // A block ends where the whole text's Markdown ends a top-level block, never inside one:
    // not at an empty line in a list or in code. Code or a table with no such end in reach
    // goes on in the next block at a line, which knows the fence or the table's head it
    // starts inside.
    void blocksFollowMarkdown_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("blocks"); // with a limit of 16, so at most 64 characters
        QTest::addColumn<QStringList>("openings");
        QTest::newRow("code kept whole")
            << "intro line\n\n```\nint a;\n```\nend of it\n"
            << QStringList{"intro line\n\n", "```\nint a;\n```\n", "end of it\n"}
            << QStringList{"", "", ""};
        QTest::newRow("code longer than a block")
            << "```py\nline1\nline2\nline3\nline4\n```"
            << QStringList{"```py\nline1\n", "line2\nline3\n", "line4\n```"}
            << QStringList{"", "```py", "```py"};
        QTest::newRow("code goes on after a line that is not empty")
            << "```\nline1\n\nline2\nline3\n```"
            << QStringList{"```\nline1\n", "\nline2\nline3\n```"} << QStringList{"", "```"};
        QTest::newRow("unclosed code at the end")
            << "```\nline1\nline2\nline3\nline4"
            << QStringList{"```\nline1\nline2\n", "line3\nline4"} << QStringList{"", "```"};
        QTest::newRow("empty line inside code is no end")
            << "```\na\n\nb\n```\nafter it all\n"
            << QStringList{"```\na\n\nb\n```\n", "after it all\n"} << QStringList{"", ""};
        QTest::newRow("empty line inside a list is no end")
            << "1.  a\n\n    more a\n\n2.  b\n\n    more b\n\nafter\n"
            << QStringList{"1.  a\n\n    more a\n\n2.  b\n\n    more b\n\n", "after\n"}
            << QStringList{"", ""};
        QTest::newRow("loose list goes on at an item")
            << "- a\n\n- b\n\n- c\n\n- d\n\n- e\n\n- f\n"
            << QStringList{"- a\n\n- b\n\n- c\n\n", "- d\n\n- e\n\n- f\n"} << QStringList{"", ""};
        QTest::newRow("tight list kept whole")
            << "- a\n- b\n- c\n- d\n- e\n- f\n"
            << QStringList{"- a\n- b\n- c\n- d\n- e\n- f\n"} << QStringList{""};
        QTest::newRow("indented fence in a list item")
            << "- item\n\n    ```\n    x\n    ```\n\n- next item here\n"
            << QStringList{"- item\n\n    ```\n    x\n    ```\n\n- next item here\n"}
            << QStringList{""};
        QTest::newRow("fence closing code in a list item starts nothing")
            << "- a\n\n  ```\n  x\n  ```\n\npara\n"
            << QStringList{"- a\n\n  ```\n  x\n  ```\n\n", "para\n"} << QStringList{"", ""};
        QTest::newRow("fence indented by a tab starts no block")
            << "Some words here\n\t~~~ x\ncode\n~~~\n"
            << QStringList{"Some words here\n\t~~~ x\ncode\n~~~\n"} << QStringList{""};
        QTest::newRow("code starts a block")
            << "Some words\n```\nx = 1\n```\n"
            << QStringList{"Some words\n", "```\nx = 1\n```\n"} << QStringList{"", ""};
        QTest::newRow("table goes on with its head")
            << "|a|\n|---|\n|1|\n|2|\n|3|\n|4|\n|5|\n|6|\n|7|\n|8|\n"
            << QStringList{"|a|\n|---|\n|1|\n", "|2|\n|3|\n|4|\n|5|\n", "|6|\n|7|\n|8|\n"}
            << QStringList{"", "|a|\n|---|", "|a|\n|---|"};
        QTest::newRow("paragraph longer than a block kept whole")
            << "one two three four five six seven\n\nnext\n"
            << QStringList{"one two three four five six seven\n\n", "next\n"}
            << QStringList{"", ""};
    }
    void blocksFollowMarkdown() {
        QFETCH(QString, text);
        QFETCH(QStringList, blocks);
        QFETCH(QStringList, openings);
        const QList<ui::BlockStart> starts = TextBlocks::blockStarts(text, {}, 16);
        QStringList foundOpenings;
        for (const ui::BlockStart& start : starts)
            foundOpenings << start.opening;
        QCOMPARE(blocksOf(text, 16), blocks);
        QCOMPARE(foundOpenings, openings);
    }

    // A text that grows piece by piece ends in the same blocks as the whole text split once:
    // appending never moves a block before the last. Each row is the text of its block, none
    // empty, with what it goes on from.
    void growingTextKeepsEarlierBlocks() {
        QRandomGenerator random(7);
        const QString alphabet = QString::fromUtf8("ab \n\r😀e\u0301`|-");
        for (int round = 0; round < 50; ++round) {
            Conversation c;
            while (c.session.chat()->messages.isEmpty() || c.text().size() < 3000) {
                QString piece;
                const int pieceLength = random.bounded(1, 60);
                for (int i = 0; i < pieceLength; ++i)
                    piece += alphabet.mid(random.bounded(qsizetype(alphabet.size())), 1);
                c.stream(piece);
                if (random.bounded(4) == 0)
                    c.tell();
            }
            c.tell();
            const QString text = c.text();
            const QList<ui::BlockStart> whole = TextBlocks::blockStarts(text);
            QCOMPARE(c.blocks.rowCount(), int(whole.size()));
            for (int row = 0; row < c.blocks.rowCount(); ++row) {
                const qsizetype start = whole.at(row).at;
                const bool last = row + 1 == whole.size();
                const qsizetype end = last ? text.size() : whole.at(row + 1).at;
                QVERIFY2(start < end, qPrintable(QStringLiteral("row %1 is empty").arg(row)));
                QString drawn = text.mid(start, end - start);
                if (!last && drawn.endsWith(u'\n'))
                    drawn.chop(drawn.endsWith(QStringLiteral("\r\n")) ? 2 : 1);
                QCOMPARE(c.blocks.block(row), drawn);
                QCOMPARE(c.blocks.index(row).data(TextBlocks::OpeningRole).toString(),
                         whole.at(row).opening);
            }
        }
    }

    // A streamed piece changes the last block only; blocks before it are left alone. A burst
    // of pieces is told as one change, once the main queue has applied them.
    void streamedPieceChangesOnlyTheLastBlock() {
        Conversation c;
        c.stream(QString(TextBlocks::maxBlockLength - 10, 'a') + "\n\ntail\n");
        c.tell();
        QCOMPARE(c.blocks.rowCount(), 1);
        QSignalSpy changed(&c.blocks, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&c.blocks, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&c.blocks, &QAbstractItemModel::modelReset);

        c.stream(QString(20, 'b'));
        QCOMPARE(c.blocks.rowCount(), 2);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        c.tell();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 0);
        for (const char* piece : {" more", " and", " more"})
            c.stream(QString::fromLatin1(piece));
        QCOMPARE(changed.size(), 1);
        c.tell();
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.last().at(1).toModelIndex().row(), 1);
        QCOMPARE(c.blocks.block(1), "tail\n" + QString(20, 'b') + " more and more");
        QCOMPARE(c.blocks.block(0), QString(TextBlocks::maxBlockLength - 10, 'a') + "\n");
        QCOMPARE(reset.size(), 0);

        // A new chat starts over.
        c.session.reset();
        c.clock.drain();
        QCOMPARE(reset.size(), 1);
        QCOMPARE(c.blocks.rowCount(), 0);
    }

    // Every drawn message is a run of rows, a picture answer one row; a row tells where its
    // message begins and ends and passes on what the bubble needs, never the whole text.
    void messagesBecomeRunsOfBlocks() {
        Conversation c;
        c.session.addUserMessage(QStringLiteral("Hi"));
        c.session.refreshCurrentMessageId();
        c.clock.drain();
        // Longer than a row may be, so cut into rows.
        c.stream(QString(TextBlocks::longestBlockFactor * TextBlocks::maxBlockLength + 5, 'x'));
        c.session.addImageMessage(QStringLiteral("https://img/1.png"));
        c.clock.drain();
        c.tell();

        QStringList rows;
        for (int row = 0; row < c.blocks.rowCount(); ++row) {
            const QModelIndex index = c.blocks.index(row);
            const QString ends =
                QString(index.data(TextBlocks::FirstBlockRole).toBool() ? "first" : "") +
                QString(index.data(TextBlocks::LastBlockRole).toBool() ? "last" : "");
            rows << QStringList{index.data(chat::ChatMessagesModel::WriterRole).toString(), ends,
                                QString::number(
                                    index.data(TextBlocks::BlockRole).toString().size()),
                                index.data(chat::ChatMessagesModel::TypeRole).toString()}
                        .join(' ');
        }
        QCOMPARE(rows, (QStringList{"user firstlast 2 text", "assistant first 1000 text",
                                    "assistant  1000 text", "assistant  1000 text",
                                    "assistant  1000 text", "assistant last 5 text",
                                    "assistant firstlast 0 image"}));
        QVERIFY(!c.blocks.roleNames().values().contains("text"));
        QVERIFY(!c.blocks.index(0).data(chat::ChatMessagesModel::TextRole).isValid());
    }

    // A megabyte without a space or a line break is a thousand blocks of a thousand
    // characters, each laid out on its own.
    void unbreakableTextIsCutIntoBoundedBlocks() {
        const QString text(1 << 20, 'x');
        const QList<ui::BlockStart> starts = TextBlocks::blockStarts(text);
        QCOMPARE(starts.size(),
                 (text.size() + TextBlocks::maxBlockLength - 1) / TextBlocks::maxBlockLength);
        for (qsizetype i = 1; i < starts.size(); ++i)
            QCOMPARE(starts.at(i).at - starts.at(i - 1).at, TextBlocks::maxBlockLength);
    }
};

QTEST_GUILESS_MAIN(TestTextBlocks)
#include "tst_textblocks.moc"
