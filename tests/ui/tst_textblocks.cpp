// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlocksFixture.h"
#include "chat/ChatMessagesModel.h"
#include "chat/ChatViewModel.h"
#include "ui/TextBlocks.h"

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

    // A block ends where a Markdown block does when one is within its reach, so fenced code
    // stays in one block; code longer than a block goes on in the next, which knows the fence
    // it starts inside.
    void blocksFollowMarkdown_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("blocks"); // with a limit of 16 characters
        QTest::addColumn<QStringList>("fences");
        QTest::newRow("code kept whole")
            << "intro line\n\n```\nint a;\n```\nend of it"
            << QStringList{"intro line\n\n", "```\nint a;\n```\n", "end of it"}
            << QStringList{"", "", ""};
        QTest::newRow("code longer than a block")
            << "```py\nline1\nline2\nline3\nline4\n```"
            << QStringList{"```py\nline1\n", "line2\nline3\n", "line4\n```"}
            << QStringList{"", "```py", "```py"};
        QTest::newRow("blank line inside code is no end")
            << "```\na\n\nb\n```\nafter it all" << QStringList{"```\na\n\nb\n```\n", "after it all"}
            << QStringList{"", ""};
        QTest::newRow("indented fence in a list item")
            << "- item\n  ~~~\n  x\n  ~~~\n- next item here"
            << QStringList{"- item\n", "  ~~~\n  x\n  ~~~\n", "- next item here"}
            << QStringList{"", "", ""};
        QTest::newRow("code starts a block")
            << "Some words\n```\nx = 1\n```\n"
            << QStringList{"Some words\n", "```\nx = 1\n```\n"} << QStringList{"", ""};
    }
    void blocksFollowMarkdown() {
        QFETCH(QString, text);
        QFETCH(QStringList, blocks);
        QFETCH(QStringList, fences);
        const QList<ui::BlockStart> starts = TextBlocks::blockStarts(text, {}, 16);
        QStringList foundFences;
        for (const ui::BlockStart& start : starts)
            foundFences << start.fence.openingLine();
        QCOMPARE(blocksOf(text, 16), blocks);
        QCOMPARE(foundFences, fences);
    }

    // A text that grows piece by piece ends in the same blocks as the whole text split once:
    // appending never moves a block before the last.
    void growingTextKeepsEarlierBlocks() {
        QRandomGenerator random(7);
        const QString alphabet = QString::fromUtf8("ab \n\r😀e\u0301");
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
            QString joined;
            for (int row = 0; row < c.blocks.rowCount(); ++row) {
                const qsizetype start = whole.at(row).at;
                const qsizetype end = row + 1 < whole.size() ? whole.at(row + 1).at : text.size();
                const QString exact = text.mid(start, end - start);
                QVERIFY(exact.startsWith(c.blocks.block(row)));
                joined += exact;
            }
            QCOMPARE(joined, text);
        }
    }

    // A streamed piece changes the last block only; blocks before it are left alone. A burst
    // of pieces is told as one change, once the main queue has applied them.
    void streamedPieceChangesOnlyTheLastBlock() {
        Conversation c;
        c.stream(QString(TextBlocks::maxBlockLength - 10, 'a') + "\n" + "tail");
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
        QCOMPARE(c.blocks.block(1), "tail" + QString(20, 'b') + " more and more");
        QCOMPARE(c.blocks.block(0), QString(TextBlocks::maxBlockLength - 10, 'a'));
        QCOMPARE(reset.size(), 0);

        // A new chat starts over.
        c.session.resetChat();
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
        c.stream(QString(2 * TextBlocks::maxBlockLength + 5, 'x'));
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
