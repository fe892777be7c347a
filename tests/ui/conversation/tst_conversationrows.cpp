// SPDX-License-Identifier: GPL-3.0-or-later
#include "VirtualClock.h"
#include "chat/ChatMessagesModel.h"
#include "chat/ChatViewModel.h"
#include "ui/conversation/ConversationRows.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using ui::ConversationRows;

namespace {

// A session on the virtual clock whose rows are shown through the screen's filter.
struct Rows {
    // Work the session queued while being built runs before the filter is attached, so the rows
    // start from a settled model.
    Rows() {
        clock.drain();
        rows.setSourceModel(session.messages());
    }
    // Feeds one line of the answer stream, such as data: {"content": "Hello"}, and drains the
    // clock so its effects are in the rows on return.
    void event(const QString& json) {
        session.answerLine(QStringLiteral("data: ") + json);
        clock.drain();
    }
    // Reads through the filter, giving one "writer:text" entry per drawn row; an answer without
    // text reads "assistant:".
    QStringList shown() const {
        QStringList out;
        for (int row = 0; row < rows.rowCount(); ++row) {
            const QModelIndex index = rows.index(row, 0);
            out << index.data(chat::ChatMessagesModel::WriterRole).toString() + ":" +
                       index.data(chat::ChatMessagesModel::TextRole).toString();
        }
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the clock outlives the session,
    // and the session outlives the rows that read its messages.
    testsupport::VirtualClock clock;
    chat::ChatViewModel session;
    ConversationRows rows;
    // Checks the filter's model rules on every change and reports a breach as a test failure, even
    // in tests that look only at the text.
    QAbstractItemModelTester tester{&rows};
};

} // namespace

class TestConversationRows : public QObject {
    Q_OBJECT
private slots:
    void drawsAnswersAndPromptsWithText_data() {
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("exchange") << QStringList{"Hi"} << QStringList{"{\"content\": \"Hello\"}"}
                                  << QStringList{"user:Hi", "assistant:Hello"};
        QTest::newRow("thinking summary gets no row")
            << QStringList{"Why?"}
            << QStringList{"{\"thinking_start\": true}", "{\"thinking_summary\": \"hmm\"}",
                           "{\"thinking_end\": true}", "{\"content\": \"Because\"}"}
            << QStringList{"user:Why?", "assistant:Because"};
        // The event brings no text, yet the row stays: emptiness hides a prompt but not this
        // answer.
        QTest::newRow("image answer keeps an empty bubble")
            << QStringList{"Draw"} << QStringList{"{\"url\": \"https://img/1.png\"}"}
            << QStringList{"user:Draw", "assistant:"};
        // Only the truly empty prompt is dropped. The single space is kept as "user: ", so the
        // text is not trimmed before the check.
        QTest::newRow("empty prompt gets no row")
            << QStringList{"", " "} << QStringList{"{\"content\": \"A\"}"}
            << QStringList{"user: ", "assistant:A"};
    }

    void drawsAnswersAndPromptsWithText() {
        QFETCH(QStringList, prompts);
        QFETCH(QStringList, events);
        QFETCH(QStringList, expected);
        Rows r;
        for (const QString& prompt : prompts) {
            r.session.addUserMessage(prompt);
            r.session.refreshCurrentMessageId();
        }
        for (const QString& event : events)
            r.event(event);
        QCOMPARE(r.shown(), expected);
    }

    void streamedPieceChangesOneRow() {
        Rows r;
        r.session.addUserMessage("Hi");
        r.session.refreshCurrentMessageId();
        // The first piece creates the answer's row before the spies exist, so they count only what
        // the second piece causes.
        r.event("{\"content\": \"Hel\"}");
        QSignalSpy changed(&r.rows, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&r.rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&r.rows, &QAbstractItemModel::modelReset);
        QSignalSpy content(&r.rows, &ConversationRows::contentChanged);

        r.event("{\"content\": \"lo\"}");
        QCOMPARE(changed.size(), 1);
        // Row 0 is the prompt and row 1 the answer; both corners of the change must be row 1, so
        // the prompt is not redrawn.
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(changed.at(0).at(1).value<QModelIndex>().row(), 1);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(content.size(), 1);
        QCOMPARE(r.shown(), (QStringList{"user:Hi", "assistant:Hello"}));
    }

    void newMessageAddsOneRowAndClearEmptiesTheList() {
        Rows r;
        r.session.addUserMessage("one");
        // Attached after the prompt's row is in, so the single insertion counted is the answer's,
        // with first row 1.
        QSignalSpy inserted(&r.rows, &QAbstractItemModel::rowsInserted);
        r.session.refreshCurrentMessageId();
        r.event("{\"content\": \"A\"}");
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);

        QSignalSpy content(&r.rows, &ConversationRows::contentChanged);
        r.session.reset();
        r.clock.drain();
        QCOMPARE(r.rows.rowCount(), 0);
        // At least one, as clearing may be announced in more than one step.
        QVERIFY(content.size() >= 1);
    }
};

// No window is opened here, so the core application is enough.
QTEST_GUILESS_MAIN(TestConversationRows)
#include "tst_conversationrows.moc"
