// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TextBlocks.h"

#include <QTextBoundaryFinder>

namespace ui {

namespace {

// The last character boundary at or before `limit` characters from `from`, past `from`. The
// finder reads a window only, so a cut costs the same in a text of any length.
qsizetype cutAt(QStringView text, qsizetype from, qsizetype limit) {
    const QStringView window = text.mid(from, limit + 8);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window.data(), int(window.size()));
    finder.setPosition(int(limit));
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    const qsizetype cut = finder.position();
    // A single character longer than the limit still makes progress.
    return from + (cut > 0 ? cut : limit);
}

} // namespace

TextBlocks::TextBlocks(QObject* parent) : QAbstractListModel(parent) {}

QList<qsizetype> TextBlocks::blockStarts(QStringView text, qsizetype from, qsizetype maxLength) {
    QList<qsizetype> starts;
    qsizetype start = from;
    for (;;) {
        starts.append(start);
        qsizetype end = start; // after the last whole line taken into this block
        for (;;) {
            const qsizetype lineFeed = text.indexOf(u'\n', end);
            const qsizetype lineEnd = lineFeed < 0 ? text.size() : lineFeed + 1;
            if (lineEnd - start <= maxLength) {
                if (lineFeed < 0)
                    return starts;
                end = lineEnd;
                continue;
            }
            // The next line does not fit: the block ends before it, or cuts it when it is
            // the block's only line.
            start = end > start ? end : cutAt(text, start, maxLength);
            break;
        }
    }
}

void TextBlocks::setText(const QString& text) {
    if (text == text_)
        return;
    if (!text.startsWith(text_)) {
        beginResetModel();
        text_ = text;
        starts_ = blockStarts(text_);
        endResetModel();
        emit textChanged();
        return;
    }
    const int last = int(starts_.size()) - 1;
    const qsizetype lastEnd = text_.size();
    text_ = text;
    const QList<qsizetype> tail = blockStarts(text_, starts_.at(last));
    // New blocks first, so the last block is read with its new, bounded end.
    if (tail.size() > 1) {
        beginInsertRows({}, last + 1, last + int(tail.size()) - 1);
        starts_.append(tail.mid(1));
        endInsertRows();
    }
    if ((tail.size() > 1 ? tail.at(1) : text_.size()) != lastEnd) {
        const QModelIndex lastIndex = index(last);
        emit dataChanged(lastIndex, lastIndex, {BlockRole});
    }
    emit textChanged();
}

QString TextBlocks::block(int row) const {
    const qsizetype start = starts_.at(row);
    const qsizetype end = row + 1 < starts_.size() ? starts_.at(row + 1) : text_.size();
    QStringView shown = QStringView(text_).mid(start, end - start);
    // The next block's item starts the next line; the last block keeps a final line break,
    // which draws the empty line after it as one text item would.
    if (row + 1 < starts_.size() && shown.endsWith(u'\n'))
        shown.chop(shown.endsWith(u"\r\n") ? 2 : 1);
    return shown.toString();
}

int TextBlocks::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(starts_.size());
}

QVariant TextBlocks::data(const QModelIndex& index, int role) const {
    if (role != BlockRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    return block(index.row());
}

QHash<int, QByteArray> TextBlocks::roleNames() const {
    return {{BlockRole, "block"}};
}

} // namespace ui
