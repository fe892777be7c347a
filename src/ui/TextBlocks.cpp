// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TextBlocks.h"

#include "chat/ChatMessagesModel.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace ui {

namespace {

using chat::ChatMessagesModel;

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

// The roles a block row passes on from its message; the whole text is not among them.
constexpr int messageRoles[] = {ChatMessagesModel::WriterRole, ChatMessagesModel::TypeRole,
                                ChatMessagesModel::ImageRole, ChatMessagesModel::ImageErrorRole,
                                ChatMessagesModel::TooLongRole};

} // namespace

TextBlocks::TextBlocks(QObject* parent) : QAbstractListModel(parent) {}

void TextBlocks::setSourceModel(QAbstractItemModel* messages) {
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = messages;
    if (source_) {
        connect(source_, &QAbstractItemModel::modelReset, this, &TextBlocks::rebuild);
        connect(source_, &QAbstractItemModel::layoutChanged, this, &TextBlocks::rebuild);
        connect(source_, &QAbstractItemModel::rowsMoved, this, &TextBlocks::rebuild);
        connect(source_, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { insertMessages(first, last); });
        connect(source_, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { removeMessages(first, last); });
        connect(source_, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to) {
                    for (int message = from.row(); message <= to.row(); ++message)
                        updateMessage(message);
                });
    }
    rebuild();
}

// Each search for a line's end reads no further than the block could reach, so cutting a
// text costs time proportional to its length, with or without line breaks.
QList<BlockStart> TextBlocks::blockStarts(QStringView text, const BlockStart& from,
                                          qsizetype maxLength) {
    QList<BlockStart> starts;
    BlockStart next = from;
    for (;;) {
        starts.append(next);
        const qsizetype start = next.at;
        const qsizetype reach = std::min(text.size(), start + maxLength);
        CodeFence fence = next.fence;
        qsizetype end = start;   // after the last whole line taken into this block
        qsizetype blockEnd = -1; // after the last line that ends a Markdown block
        for (;;) {
            const qsizetype lineFeed = text.sliced(end, reach - end).indexOf(u'\n');
            if (lineFeed < 0)
                break;
            const qsizetype lineStart = end;
            const QStringView line = text.sliced(end, lineFeed);
            end += lineFeed + 1;
            if (fence.isOpen()) {
                if (fence.isClosedBy(line)) {
                    fence = {};
                    blockEnd = end;
                }
            } else if (CodeFence opened = CodeFence::openedBy(line); opened.isOpen()) {
                // Code starts a Markdown block of its own.
                blockEnd = lineStart;
                fence = std::move(opened);
            } else if (CodeFence::isBlank(line)) {
                blockEnd = end;
            }
        }
        if (reach == text.size())
            return starts;
        // The next line does not fit: the block ends after the last Markdown block it holds,
        // else after its last line, else it cuts its only line.
        if (blockEnd > start)
            next = {blockEnd, {}};
        else if (end > start)
            next = {end, std::move(fence)};
        else
            next = {cutAt(text, start, maxLength), std::move(fence)};
    }
}

QString TextBlocks::block(int row) const {
    const int message = messageOf(row);
    const Blocks& blocks = messages_.at(message);
    if (blocks.picture)
        return {};
    const int block = row - firstRows_.at(message);
    const bool last = block + 1 == blocks.starts.size();
    const qsizetype start = blocks.starts.at(block).at;
    const qsizetype end = last ? blocks.length : blocks.starts.at(block + 1).at;
    const QString text = textOf(message);
    if (start > text.size())
        return {};
    QStringView shown = QStringView(text).sliced(start, std::min(end, text.size()) - start);
    // The next block's item starts the next line; the last block keeps a final line break,
    // which draws the empty line after it as one text item would.
    if (!last && shown.endsWith(u'\n'))
        shown.chop(shown.endsWith(u"\r\n") ? 2 : 1);
    return shown.toString();
}

int TextBlocks::firstRowOf(int message) const {
    return message >= 0 && message < messages_.size() ? firstRows_.at(message) : -1;
}

int TextBlocks::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : firstRows_.last();
}

QVariant TextBlocks::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int message = messageOf(index.row());
    switch (role) {
    case BlockRole:
        return block(index.row());
    case FirstBlockRole:
        return index.row() == firstRows_.at(message);
    case LastBlockRole:
        return index.row() + 1 == firstRows_.at(message + 1);
    case MessageRowRole:
        return message;
    case FenceRole: {
        const Blocks& blocks = messages_.at(message);
        return blocks.picture
                   ? QString()
                   : blocks.starts.at(index.row() - firstRows_.at(message)).fence.openingLine();
    }
    default:
        if (std::find(std::begin(messageRoles), std::end(messageRoles), role) ==
            std::end(messageRoles))
            return {};
        return source_->index(message, 0).data(role);
    }
}

QHash<int, QByteArray> TextBlocks::roleNames() const {
    QHash<int, QByteArray> names{{BlockRole, "block"},
                                 {FirstBlockRole, "firstBlock"},
                                 {LastBlockRole, "lastBlock"},
                                 {FenceRole, "fence"},
                                 {MessageRowRole, "messageRow"}};
    if (source_) {
        const QHash<int, QByteArray> fromMessages = source_->roleNames();
        for (int role : messageRoles)
            names.insert(role, fromMessages.value(role));
    }
    return names;
}

TextBlocks::Blocks TextBlocks::blocksOf(int message) const {
    if (source_->index(message, 0).data(ChatMessagesModel::TypeRole) == QStringLiteral("image"))
        return {{BlockStart{}}, 0, true};
    const QString text = textOf(message);
    return {blockStarts(text), text.size(), false};
}

QString TextBlocks::textOf(int message) const {
    return source_->index(message, 0).data(ChatMessagesModel::TextRole).toString();
}

int TextBlocks::messageOf(int row) const {
    return int(std::upper_bound(firstRows_.begin(), firstRows_.end(), row) - firstRows_.begin()) -
           1;
}

void TextBlocks::rebuild() {
    changedTo_ = -1;
    beginResetModel();
    messages_.clear();
    firstRows_ = {0};
    const int count = source_ ? source_->rowCount() : 0;
    for (int message = 0; message < count; ++message) {
        messages_.append(blocksOf(message));
        firstRows_.append(firstRows_.last() + blockCount(message));
    }
    endResetModel();
}

void TextBlocks::insertMessages(int first, int last) {
    QList<Blocks> added;
    int rows = 0;
    for (int message = first; message <= last; ++message) {
        added.append(blocksOf(message));
        rows += int(added.last().starts.size());
    }
    const int at = firstRows_.at(first);
    if (changedTo_ >= at)
        announceChanges();
    beginInsertRows({}, at, at + rows - 1);
    for (qsizetype i = 0; i < added.size(); ++i)
        messages_.insert(first + i, added.at(i));
    firstRows_.insert(first + 1, added.size(), 0);
    for (int message = first; message <= last; ++message)
        firstRows_[message + 1] = firstRows_.at(message) + blockCount(message);
    shiftRows(last + 1, rows);
    endInsertRows();
}

void TextBlocks::removeMessages(int first, int last) {
    const int from = firstRows_.at(first);
    const int rows = firstRows_.at(last + 1) - from;
    if (changedTo_ >= from)
        announceChanges();
    beginRemoveRows({}, from, from + rows - 1);
    messages_.remove(first, last - first + 1);
    firstRows_.remove(first + 1, last - first + 1);
    shiftRows(first, -rows);
    endRemoveRows();
}

void TextBlocks::updateMessage(int message) {
    Blocks& blocks = messages_[message];
    const int first = firstRows_.at(message);
    const int lastBlock = blockCount(message) - 1;
    const QString text = textOf(message);
    const bool picture =
        source_->index(message, 0).data(ChatMessagesModel::TypeRole) == QStringLiteral("image");
    if (picture != blocks.picture || text.size() < blocks.length) {
        // Started over: the message's rows go and come back.
        removeMessages(message, message);
        insertMessages(message, message);
        return;
    }
    if (!picture && text.size() > blocks.length) {
        const QList<BlockStart> tail = blockStarts(text, blocks.starts.at(lastBlock));
        const int added = int(tail.size()) - 1;
        if (added > 0) {
            if (changedTo_ > first + lastBlock)
                announceChanges();
            beginInsertRows({}, first + lastBlock + 1, first + lastBlock + added);
            blocks.starts.append(tail.sliced(1));
            shiftRows(message, added);
            endInsertRows();
        }
        blocks.length = text.size();
    }
    // The last block before the change took the new text or stopped being the last; what
    // the message passes on (its mark, its picture) shows at its last block too.
    noteChanged(first + lastBlock, firstRows_.at(message + 1) - 1);
}

void TextBlocks::noteChanged(int from, int to) {
    if (changedFrom_ > changedTo_)
        QMetaObject::invokeMethod(this, &TextBlocks::announceChanges, Qt::QueuedConnection);
    changedFrom_ = changedFrom_ > changedTo_ ? from : std::min(changedFrom_, from);
    changedTo_ = std::max(changedTo_, to);
}

void TextBlocks::announceChanges() {
    if (changedFrom_ > changedTo_)
        return;
    const int from = changedFrom_;
    const int to = std::min(changedTo_, rowCount() - 1);
    changedFrom_ = 0;
    changedTo_ = -1;
    if (from <= to)
        emit dataChanged(index(from), index(to));
}

// Moves the first rows of the messages after `message`, and the row count, by `by`.
void TextBlocks::shiftRows(int message, int by) {
    for (qsizetype i = message + 1; i < firstRows_.size(); ++i)
        firstRows_[i] += by;
}

} // namespace ui
