// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlocksFixture.h"
#include "ui/conversation/TextBlocks.h"
#include "ui/markdown/MarkdownText.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextTable>

using ui::MarkdownText;
using ui::TextBlocks;
using uitest::Conversation;

namespace {

// What a Text item draws from rich text, one line per paragraph: how it is set
// ("code" in a filled box, "hang" for a list item's marker hanging in its margin, "indent"
// for a paragraph set in) and its text with its styles: *bold*, /italic/, `monospace`,
// _underlined_, ~struck~.
QString drawn(const QString& rich) {
    QTextDocument document;
    document.setHtml(rich);
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QStringList how;
        const QTextTable* table = QTextCursor(block).currentTable();
        if (table)
            how << QStringLiteral("code");
        if (block.blockFormat().textIndent() < 0)
            how << QStringLiteral("hang");
        else if (block.blockFormat().leftMargin() > 0 ||
                 (table && table->format().leftMargin() > 0))
            how << QStringLiteral("indent");
        QString text;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            QString piece = it.fragment().text();
            piece.replace(QChar::LineSeparator, u'|');
            piece.replace(QChar(0x00a0), u' ');
            if (format.fontFixedPitch() ||
                format.fontFamilies().toStringList().contains(u"monospace"))
                piece = u'`' + piece + u'`';
            if (format.fontWeight() >= QFont::DemiBold)
                piece = u'*' + piece + u'*';
            if (format.fontItalic())
                piece = u'/' + piece + u'/';
            if (format.fontUnderline())
                piece = u'_' + piece + u'_';
            if (format.fontStrikeOut())
                piece = u'~' + piece + u'~';
            text += piece;
        }
        if (text.isEmpty() && how.isEmpty())
            continue;
        lines << (how.isEmpty() ? text : how.join(u' ') + u' ' + text);
    }
    return lines.join(u'\n');
}

QString drawnMarkdown(const QString& markdown, const QString& opening = {}) {
    return drawn(MarkdownText::richText(markdown, opening, 1));
}

// Every row of `c` as the bubble is given it, its text and what it goes on from, its changes
// told first.
QStringList rowsOf(uitest::Conversation& c) {
    c.tell();
    QStringList rows;
    for (int row = 0; row < c.blocks.rowCount(); ++row) {
        const QModelIndex index = c.blocks.index(row);
        rows << index.data(TextBlocks::OpeningRole).toString() + u'\0' +
                    index.data(TextBlocks::BlockRole).toString();
    }
    return rows;
}

// Every row of `c` as the bubble draws it.
QStringList drawnRows(uitest::Conversation& c) {
    QStringList rows;
    for (const QString& row : rowsOf(c))
        rows << MarkdownText::richText(row.section(u'\0', 1), row.section(u'\0', 0, 0), 1);
    return rows;
}

// What a person reads in the rows of `c`, one after the other: a row that goes on inside code
// or a table continues its lines, any other starts a block of its own. Rows that show no
// text (a thematic break) add none.
QString readRows(uitest::Conversation& c) {
    QString read;
    for (const QString& row : rowsOf(c)) {
        const QString opening = row.section(u'\0', 0, 0);
        const QString plain = MarkdownText::plainText(row.section(u'\0', 1), opening);
        if (plain.isEmpty())
            continue;
        if (!read.isEmpty())
            read += opening.isEmpty() ? QStringLiteral("\n\n") : QStringLiteral("\n");
        read += plain;
    }
    return read;
}

// An answer of a few thousand characters with every kind of block, and code longer than a
// row.
QString longAnswer() {
    QString text = QStringLiteral("# Plan\n\nSome **bold** and `code`.\n\n");
    for (int i = 1; i <= 12; ++i)
        text += QStringLiteral("%1. Step number %1 with *emphasis* and a [link](https://e.org)\n")
                    .arg(i);
    text += QStringLiteral("\n```cpp\n");
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("int value%1 = compute(%1); // line of code\n").arg(i);
    text += QStringLiteral("```\n\n> A quote\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n");
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("- bullet %1 that goes on for a while to fill the row\n").arg(i);
    return text + QStringLiteral("\nThe end.");
}

// Answers longer than a row, each with a kind of block that rows must not cut apart.
QList<std::pair<const char*, QString>> longAnswers() {
    QString looseList, fenceInItem, table, unclosedCode, paragraph, sections;
    for (int i = 1; i <= 8; ++i)
        looseList += QStringLiteral("%1.  Step %1 of the plan.\n\n    More about step %1, in a "
                                    "paragraph of its own, indented as the text of the item "
                                    "is, so that it belongs to it.\n\n    And a last word on "
                                    "step %1.\n\n")
                         .arg(i);
    for (int i = 1; i <= 4; ++i) {
        fenceInItem += QStringLiteral("%1.  Install part %1:\n\n    ```bash\n").arg(i);
        for (int line = 1; line <= 12; ++line)
            fenceInItem += QStringLiteral("    apt install part%1-%2 --yes\n").arg(i).arg(line);
        fenceInItem += QStringLiteral("    ```\n\n");
    }
    table = QStringLiteral("A table:\n\n| item | value |\n|---|---|\n");
    for (int i = 1; i <= 80; ++i)
        table += QStringLiteral("| item %1 | value %1 |\n").arg(i);
    unclosedCode = QStringLiteral("Here is the script:\n\n```python\n");
    for (int i = 1; i <= 60; ++i)
        unclosedCode += QStringLiteral("print('line %1 of the script')\n").arg(i);
    paragraph = QStringLiteral("Counting:");
    for (int i = 1; i <= 500; ++i)
        paragraph += QStringLiteral(" %1,").arg(i);
    for (int i = 1; i <= 20; ++i)
        sections += QStringLiteral("## Part %1\n\n> A quote in part %1, said *softly*.\n\n---\n\n"
                                   "Words of part %1 with `code` in them.\n\n")
                        .arg(i);
    QString steps = QStringLiteral("Steps:\n\n");
    for (int i = 1; i <= 4; ++i) {
        steps += QStringLiteral("%1.  Install part %1:\n\n    ```bash\n").arg(i);
        for (int line = 1; line <= 12; ++line)
            steps += QStringLiteral("    apt install part%1-%2\n").arg(i).arg(line);
        steps += QStringLiteral("    ```\n\n");
    }
    steps += QStringLiteral("| item | value |\n|---|---|\n");
    for (int i = 1; i <= 80; ++i)
        steps += QStringLiteral("| item %1 | **value** %1 |\n").arg(i);
    return {{"loose list, paragraphs indented four spaces", looseList},
            {"list of code, then a table", steps},
            {"fence indented four spaces in list items", fenceInItem},
            {"table longer than a row", table},
            {"ends inside an unclosed fence", unclosedCode},
            {"paragraph longer than a row", paragraph},
            {"quotes, headings and breaks", sections},
            {"every kind of block", longAnswer()}};
}

} // namespace

class TestMarkdown : public QObject {
    Q_OBJECT
private slots:
    // What an answer's Markdown draws, and the plain text a person reads in it.
    void answersAreDrawnFromTheirMarkdown_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("drawn");
        QTest::addColumn<QString>("plain");

        QTest::newRow("plain words") << "Hello there"
                                     << "Hello there"
                                     << "Hello there";
        QTest::newRow("bold, italic, code") << "Some **bold**, *it* and `x  y`"
                                            << "Some *bold*, /it/ and `x  y`"
                                            << "Some bold, it and x  y";
        QTest::newRow("strike-through") << "~~gone~~ kept"
                                        << "~gone~ kept"
                                        << "gone kept";
        QTest::newRow("line breaks stay") << "one\ntwo"
                                          << "one|two"
                                          << "one\ntwo";
        QTest::newRow("paragraphs") << "one\n\ntwo"
                                    << "one\ntwo"
                                    << "one\n\ntwo";
        QTest::newRow("heading is a bold line") << "# Title\nText"
                                                << "*Title*\nText"
                                                << "Title\n\nText";
        QTest::newRow("bullets hang") << "Intro\n\n- first\n- second"
                                      << "Intro\nhang •  first\nhang •  second"
                                      << "Intro\n\n• first\n• second";
        QTest::newRow("numbered from its start") << "3. three\n4. four"
                                                 << "hang 3.  three\nhang 4.  four"
                                                 << "3. three\n4. four";
        QTest::newRow("nested list") << "- outer\n  - inner"
                                     << "hang •  outer\nhang ◦  inner"
                                     << "• outer\n◦ inner";
        QTest::newRow("task list") << "- [x] done\n- [ ] open"
                                   << "hang ☑  done\nhang ☐  open"
                                   << "☑ done\n☐ open";
        QTest::newRow("fenced code") << "Run:\n\n```sh\nls  -l\n  echo *hi*\n```"
                                     << "Run:\ncode `ls  -l`\ncode `  echo *hi*`"
                                     << "Run:\n\nls  -l\n  echo *hi*";
        QTest::newRow("code in a list item") << "1. Type:\n   ```\n   make\n   ```"
                                             << "hang 1.  Type:\ncode indent `make`"
                                             << "1. Type:\nmake";
        QTest::newRow("block quote") << "> wise words"
                                     << "indent /wise words/"
                                     << "wise words";
        QTest::newRow("link is underlined words") << "See [the docs](https://example.org/x) now"
                                                  << "See _the docs_ now"
                                                  << "See the docs now";
        QTest::newRow("bare address") << "Go to https://example.org"
                                      << "Go to _https://example.org_"
                                      << "Go to https://example.org";
        QTest::newRow("picture is its description") << "![a cat](https://example.org/cat.png)"
                                                    << "/a cat/"
                                                    << "a cat";
        QTest::newRow("table, one line per row") << "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |"
                                                 << "*a* · *b*\n1 · 2\n3 · 4"
                                                 << "a · b\n1 · 2\n3 · 4";
        QTest::newRow("thematic break") << "above\n\n---\n\nbelow"
                                        << "above\nbelow"
                                        << "above\n\nbelow";
        QTest::newRow("raw HTML is text") << "<b>x</b> <img src=\"file:///etc/passwd\">"
                                          << "<b>x</b> <img src=\"file:///etc/passwd\">"
                                          << "<b>x</b> <img src=\"file:///etc/passwd\">";
        QTest::newRow("entities") << "a &amp; b &copy;"
                                  << "a & b ©"
                                  << "a & b ©";
        QTest::newRow("unclosed bold is written") << "**not yet"
                                                  << "**not yet"
                                                  << "**not yet";
        QTest::newRow("unclosed fence holds code to the end") << "Here:\n\n```py\nx = *1*"
                                                              << "Here:\ncode `x = *1*`"
                                                              << "Here:\n\nx = *1*";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void answersAreDrawnFromTheirMarkdown() {
        QFETCH(QString, markdown);
        QFETCH(QString, drawn);
        QFETCH(QString, plain);
        QCOMPARE(drawnMarkdown(markdown), drawn);
        QCOMPARE(MarkdownText::plainText(markdown), plain);
    }

    // A row that starts inside code or a table too long for the one before it draws what
    // follows as code or as rows of the table, whose head the row before drew.
    void codeAndTablesGoOnAcrossRows() {
        QCOMPARE(drawnMarkdown("int a;\nint b;", "```cpp"), "code `int a;`\ncode `int b;`");
        QCOMPARE(drawnMarkdown("int c;\n```\nafter", "```cpp"), "code `int c;`\nafter");
        QCOMPARE(MarkdownText::plainText("int c;\n```\nafter", "```cpp"), "int c;\n\nafter");
        QCOMPARE(drawnMarkdown("| 3 | 4 |\n| 5 | 6 |\n\nafter", "| a | b |\n|---|---|"),
                 "3 · 4\n5 · 6\nafter");
        QCOMPARE(MarkdownText::plainText("| 3 | 4 |", "| a | b |\n|---|---|"), "3 · 4");
    }

    // An answer longer than a row, delivered at once or streamed in two pieces cut at every
    // position, reads in its rows as the whole answer drawn at once does; and while it
    // streams, no row before the last changes.
    void streamedAnswerDrawsAsTheWholeOne_data() {
        QTest::addColumn<QString>("text");
        for (const auto& [name, text] : longAnswers())
            QTest::newRow(name) << text;
    }
    void streamedAnswerDrawsAsTheWholeOne() {
        QFETCH(QString, text);
        const QString read = MarkdownText::plainText(text);
        Conversation whole;
        whole.stream(text);
        const QStringList final = rowsOf(whole);
        QVERIFY(text.size() > TextBlocks::maxBlockLength);
        QCOMPARE(readRows(whole), read);

        for (qsizetype cut = 1; cut < text.size(); ++cut) {
            Conversation c;
            c.stream(text.first(cut));
            const QStringList early = rowsOf(c);
            for (qsizetype row = 0; row + 1 < early.size(); ++row)
                QVERIFY2(early.at(row) == final.at(row),
                         qPrintable(QStringLiteral("row %1 at %2").arg(row).arg(cut)));
            c.stream(text.sliced(cut));
            QVERIFY2(readRows(c) == read, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        }
    }

    // Any text made of Markdown's marks, streamed in random pieces: no row before the last
    // changes while it streams, and the rows end as the whole text's do.
    void randomMarkdownStreamsAsItWillEnd() {
        QRandomGenerator random(11);
        const QStringList marks{"*",       "**",    "_",   "`",   "```", "~~~", "~~",
                                "#",       "> ",    "- ",  "1. ", "|",   "---", "[a](b)",
                                "![c](d)", "&amp;", "<b>", "\\",  " ",   "  ",  "\n",
                                "\n\n",    "word",  "x",   "é",   "😀",   "\t",  "\r\n"};
        for (int round = 0; round < 20; ++round) {
            QString text;
            while (text.size() < 2500)
                text += marks.at(random.bounded(qsizetype(marks.size())));
            Conversation whole;
            whole.stream(text);
            const QStringList final = rowsOf(whole);
            Conversation c;
            for (qsizetype at = 0; at < text.size();) {
                const qsizetype length = random.bounded(1, 80);
                c.stream(text.mid(at, length));
                at += length;
                const QStringList rows = rowsOf(c);
                for (qsizetype row = 0; row + 1 < rows.size(); ++row)
                    QVERIFY2(rows.at(row) == final.at(row),
                             qPrintable(QStringLiteral("round %1, row %2").arg(round).arg(row)));
            }
            QCOMPARE(rowsOf(c), final);
            QVERIFY2(readRows(c) == MarkdownText::plainText(text),
                     qPrintable(QStringLiteral("round %1").arg(round)));
        }
    }

    // Code never shares its drawing with a row boundary: every code line is drawn as code in
    // whichever row it falls, and the plain text joined over the rows reads as the answer's.
    void rowsKeepCodeWhole() {
        Conversation c;
        c.stream(longAnswer());
        QString codeLines;
        for (const QString& row : drawnRows(c))
            for (const QString& line : drawn(row).split(u'\n'))
                if (line.startsWith(QStringLiteral("code ")))
                    codeLines += line;
        for (int i = 0; i < 40; ++i)
            QVERIFY2(codeLines.contains(QStringLiteral("int value%1 = compute(%1);").arg(i)),
                     qPrintable(QString::number(i)));
        QCOMPARE(readRows(c), MarkdownText::plainText(longAnswer()));
    }
};

QTEST_MAIN(TestMarkdown)
#include "tst_markdown.moc"
