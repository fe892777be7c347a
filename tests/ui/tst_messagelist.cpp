/*
 * Feeds lists of chat messages to a MessageListModel and checks the rows it draws and the signals
 * it sends. Each test builds its messages by hand, passes them through sync() and flattens the
 * model into "kind:text" strings to compare. Spies are attached after the first sync, so they
 * count just the step under test. Some tests keep a message pointer and change that message
 * afterwards, because the model has to follow changes made to a message it already shows, and has
 * to stop once a new chat has dropped it.
 */
#include "ui/MessageListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using chat::Message;
using chat::MessagePtr;
using ui::MessageListModel;

namespace {

// Only id, writer and text are set; the other fields keep the defaults of Message::Fields.
MessagePtr message(qint64 id, const QString& writer, const QString& text) {
    Message::Fields fields;
    fields.id = id;
    fields.writer = writer;
    fields.message = text;
    return Message::create(fields);
}

// Joins what the KindRole and TextRole of each row give, so one QCOMPARE covers row count, order,
// kind and text. An empty answer shows up as "assistant:", which is different from having no row.
QStringList rows(const MessageListModel& model) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        out << model.data(index, MessageListModel::KindRole).toString() + ":" +
                   model.data(index, MessageListModel::TextRole).toString();
    }
    return out;
}

} // namespace

class TestMessageList : public QObject {
    Q_OBJECT
private slots:
    void drawsOnlyWhatTheScreenShows_data() {
        QTest::addColumn<QList<MessagePtr>>("messages");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("empty chat") << QList<MessagePtr>{} << QStringList{};
        QTest::newRow("exchange") << QList<MessagePtr>{message(1, "user", "Hi"),
                                                       message(2, "assistant", "Hello")}
                                  << QStringList{"user:Hi", "assistant:Hello"};
        QTest::newRow("empty assistant keeps its bubble")
            << QList<MessagePtr>{message(1, "user", "Hi"), message(2, "assistant", "")}
            << QStringList{"user:Hi", "assistant:"};
        // Of six messages two survive. Writers are matched with case, so "User" is dropped, and a
        // single blank counts as text, so message 6 keeps its row.
        QTest::newRow("empty user, summary and other writers give no row")
            << QList<MessagePtr>{message(1, "user", ""),
                                 message(2, "summary", "thought"),
                                 message(3, "assistant", "A"),
                                 message(4, "system", "x"),
                                 message(5, "User", "case matters"),
                                 message(6, "user", " ")}
            << QStringList{"assistant:A", "user: "};
    }

    void drawsOnlyWhatTheScreenShows() {
        QFETCH(QList<MessagePtr>, messages);
        QFETCH(QStringList, expected);
        MessageListModel model;
        // The tester listens to the model's signals and reports a failure when they contradict its
        // contents. It is declared after the model so that it is destroyed first.
        QAbstractItemModelTester tester(&model);
        model.sync(messages);
        QCOMPARE(rows(model), expected);
    }

    void streamedPieceChangesOneRow() {
        MessageListModel model;
        QAbstractItemModelTester tester(&model);
        const MessagePtr answer = message(2, "assistant", "Hel");
        const QList<MessagePtr> list{message(1, "user", "Hi"), answer, message(3, "user", "next")};
        model.sync(list);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy content(&model, &MessageListModel::contentChanged);

        // The list holds the same pointer, so this changes the message the model already shows.
        // The append and the sync after it must together give one dataChanged and one
        // contentChanged, not one each.
        answer->appendToMessage(u"lo");
        model.sync(list); // the session writes the same message back into its slot

        QCOMPARE(changed.size(), 1);
        // The first two arguments of dataChanged are the top left and bottom right index; both
        // being row 1 means the neighbours are not redrawn.
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(changed.at(0).at(1).value<QModelIndex>().row(), 1);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(content.size(), 1);
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(rows(model), (QStringList{"user:Hi", "assistant:Hello", "user:next"}));
    }

    void newMessageInsertsOneRowAtTheEnd() {
        MessageListModel model;
        QAbstractItemModelTester tester(&model);
        QList<MessagePtr> list{message(1, "user", "Hi")};
        model.sync(list);

        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Two messages arrive but the summary has no row. The answer is therefore at position 2 in
        // the list and at row 1 in the model.
        list << message(2, "summary", "thinking") << message(3, "assistant", "A");
        model.sync(list);

        QCOMPARE(inserted.size(), 1);
        // Arguments 1 and 2 of rowsInserted are the first and last new row.
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        QCOMPARE(inserted.at(0).at(2).toInt(), 1);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(rows(model), (QStringList{"user:Hi", "assistant:A"}));
    }

    void newChatReplacesRowsAndForgetsOldMessages() {
        MessageListModel model;
        QAbstractItemModelTester tester(&model);
        const MessagePtr old = message(1, "assistant", "old");
        model.sync({old});

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.sync({});
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 0);

        // The test still owns the old message, so it can go on changing after the reset. A
        // connection the model had kept to it would show up in these spies.
        QSignalSpy content(&model, &MessageListModel::contentChanged);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        old->appendToMessage(u" still streaming");
        QCOMPARE(changed.size(), 0);
        QCOMPARE(content.size(), 0);
    }

    void userMessageGainingTextGetsARow() {
        MessageListModel model;
        QAbstractItemModelTester tester(&model);
        const MessagePtr prompt = message(1, "user", "");
        model.sync({prompt, message(2, "assistant", "A")});
        QCOMPARE(rows(model), (QStringList{"assistant:A"}));
        // No sync follows: the change of the message alone has to create the row, and it must land
        // before the answer, at its place in the list.
        prompt->setMessage("late");
        QCOMPARE(rows(model), (QStringList{"user:late", "assistant:A"}));
    }
};

QTEST_GUILESS_MAIN(TestMessageList)
#include "tst_messagelist.moc"
