// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ui {

struct BlockStart {
    qsizetype at = 0;
    // The lines a block inside code or a table goes on from, read before its own text: the
    // fence's opening line, or the table's head; empty where the block starts a Markdown block.
    QString opening;
    // The block goes on with a paragraph that was too long to keep whole.
    bool inParagraph = false;
};

// The conversation's messages as one list of text blocks, the rows of the chat screen's list,
// so that the list builds text items only for the blocks in view, however long a message is.
// Each row is drawn alone, so a row ends only where the message's Markdown, as md4c reads
// it, ends a top-level block: the last such end within maxBlockLength characters. Code or a
// table with no such end in reach goes on in the next row at a line, which reads the fence or
// the table's head first, and a list at an item; any other block is kept whole up to
// longestBlockFactor times that. A paragraph longer than that is cut at a line break or a
// space every maxBlockLength characters, as it can no longer be kept whole anyway. A picture answer
// is one row. The blocks of a message joined give back its text exactly; a block before the last is
// drawn without its final line break, since the next block's item starts a line anyway.
//
// The text stays in the messages: a block is read from its message when drawn. Messages only
// grow at their end while they are shown, so a longer text changes the message's last block
// and adds blocks after it, reading no more than the longest row from the last block on; a
// shorter one starts that message over. Rows come and go at once; that a block's text
// changed is told once the pieces that were waiting on the main queue are applied, so a
// burst of pieces lays the block out once.
class TextBlocks : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the chat screen")

public:
    enum Role {
        BlockRole = Qt::UserRole + 100,
        FirstBlockRole, // the first block of its message
        LastBlockRole,  // the last block of its message
        OpeningRole,    // the lines of code or a table the block goes on from
        MessageRowRole, // the row of the block's message in the source
    };
    static constexpr qsizetype maxBlockLength = 1000;
    static constexpr qsizetype longestBlockFactor = 4;

    explicit TextBlocks(QObject* parent = nullptr);

    // A list of messages with the roles of chat::ChatMessagesModel.
    void setSourceModel(QAbstractItemModel* messages);

    // Where the blocks of `text` start, from `from` (the start of a block) on. A block's end
    // is fixed once what follows cannot move it, so appending text never moves the blocks
    // before the last.
    static QList<BlockStart> blockStarts(QStringView text, const BlockStart& from = {},
                                         qsizetype maxLength = maxBlockLength);
    // Block `row` as it is drawn.
    QString block(int row) const;
    // The row of the first block of message `message`; -1 when there is no such message.
    int firstRowOf(int message) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Blocks {
        QList<BlockStart> starts;
        qsizetype length = 0;
        bool picture = false;
    };

    Blocks blocksOf(int message) const;
    QString textOf(int message) const;
    int messageOf(int row) const;
    int blockCount(int message) const { return int(messages_.at(message).starts.size()); }
    void rebuild();
    void insertMessages(int first, int last);
    void removeMessages(int first, int last);
    void updateMessage(int message);
    void shiftRows(int message, int by);
    void noteChanged(int from, int to);
    void announceChanges();

    QPointer<QAbstractItemModel> source_;
    QList<Blocks> messages_;
    // The first row of each message, and the row count at the end.
    QList<int> firstRows_{0};
    // Rows whose change is not told yet; empty when `changedFrom_` is past `changedTo_`.
    int changedFrom_ = 0;
    int changedTo_ = -1;
};

} // namespace ui
