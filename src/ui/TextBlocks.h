// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ui {

// A message's text as a list of blocks, each drawn by a text item of its own, so that a
// streamed piece lays out only the last block instead of the whole message. A block gathers
// whole lines up to maxBlockLength characters; a longer line is cut at a character boundary.
// The blocks joined give back the text exactly; a block before the last is drawn without its
// final line break, since the next block's item starts a line anyway.
class TextBlocks : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    enum Role { BlockRole = Qt::UserRole + 1 };
    static constexpr qsizetype maxBlockLength = 1000;

    explicit TextBlocks(QObject* parent = nullptr);

    const QString& text() const { return text_; }
    // Text that grows at its end changes the last block and adds blocks after it; any other
    // change starts over.
    void setText(const QString& text);

    // Where the blocks of `text` start, from `from` (the start of a block) on. Blocks before
    // `from` do not depend on what follows them, so appending text never moves them.
    static QList<qsizetype> blockStarts(QStringView text, qsizetype from = 0,
                                        qsizetype maxLength = maxBlockLength);
    // Block `row` as it is drawn.
    QString block(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void textChanged();

private:
    QString text_;
    QList<qsizetype> starts_{0};
};

} // namespace ui
