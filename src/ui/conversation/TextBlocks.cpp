// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/conversation/TextBlocks.h"

#include "chat/ChatMessagesModel.h"

#include "ui/markdown/CodeFence.h"
#include "ui/markdown/MarkdownOutline.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>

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

namespace {

// The opening line of fenced code whose first text is on `codeLine`: the nearest line before
// it that opens a fence, past the empty lines code may start with.
CodeFence fenceBefore(const MarkdownOutline& outline, int codeLine) {
    for (int line = codeLine - 1; line >= 0; --line) {
        if (CodeFence opened = CodeFence::openedBy(outline.line(line)); opened.isOpen())
            return opened;
        if (!CodeFence::isBlank(outline.line(line)))
            break;
    }
    return {};
}

// The columns that `line` is indented by, a tab reaching the next multiple of four: from four
// on, a line that starts a text reads as indented code.
int indentOf(QStringView line) {
    int columns = 0;
    for (QChar c : line) {
        if (c == u' ')
            ++columns;
        else if (c == u'\t')
            columns += 4 - columns % 4;
        else
            break;
    }
    return columns;
}

// Where the text may be cut into rows, each row read alone as the whole text reads: lines
// between two top-level blocks that start a block after an empty line or a closed fence, or
// open a fence. Only gaps closed by a block whose first line is complete count, since what
// follows can no longer change them; `settled` is where the open rest begins.
struct Cuts {
    QList<qsizetype> at;
    qsizetype settled = 0;
};

Cuts cutsOf(const MarkdownOutline& outline, qsizetype from) {
    Cuts cuts{{}, from};
    const QList<MarkdownOutline::Block>& blocks = outline.blocks();
    for (qsizetype next = 0; next < blocks.size(); ++next) {
        const MarkdownOutline::Block& block = blocks.at(next);
        if (!outline.isComplete(block.firstLine))
            break;
        if (next > 0) {
            const MarkdownOutline::Block& before = blocks.at(next - 1);
            CodeFence fence = before.endingCodeLine >= 0
                                  ? fenceBefore(outline, before.endingCodeLine)
                                  : CodeFence();
            bool closed = false; // the line before closed a fence
            for (int line = before.lastLine + 1; line <= block.firstLine; ++line) {
                const QStringView text = outline.line(line);
                if (fence.isOpen()) {
                    closed = fence.isClosedBy(text);
                    if (closed)
                        fence = {};
                    continue;
                }
                CodeFence opened = CodeFence::openedBy(text);
                const qsizetype at = outline.lineStart(line);
                if (at > from && !CodeFence::isBlank(text) &&
                    (closed || (opened.isOpen() && indentOf(text) < 4) ||
                     CodeFence::isBlank(outline.line(line - 1))))
                    cuts.at.append(at);
                closed = false;
                fence = std::move(opened);
            }
        }
        cuts.settled = outline.lineStart(block.lastLine + 1);
    }
    return cuts;
}

// The last line of `code`, up to `line`, that a row may start with: one after the first
// line of code, and after a line that is not empty, which the code at the end of a row would
// lose. 0 for none.
int codeCut(const MarkdownOutline& outline, const MarkdownOutline::Block& code, int line,
            qsizetype from) {
    for (; line > code.firstLine && outline.lineStart(line) > from; --line)
        if (!CodeFence::isBlank(outline.line(line - 1)))
            return line;
    return 0;
}

// The last item of a top-level list, up to `line`, that a row may start with: one whose
// marker begins its line, so the row reads it as the list's next item. 0 for none.
int itemCut(const MarkdownOutline& outline, const MarkdownOutline::Block& list, int line,
            qsizetype from) {
    static const QRegularExpression marker(QStringLiteral("^ {0,3}([-+*]|\\d{1,9}[.)])( |\t|$)"));
    if (list.kind != MarkdownOutline::Block::List)
        return 0;
    for (auto item = list.itemLines.rbegin(); item != list.itemLines.rend(); ++item)
        if (*item <= line && outline.isComplete(*item) && outline.lineStart(*item) > from &&
            marker.match(outline.line(*item)).hasMatch())
            return *item;
    return 0;
}

const MarkdownOutline::Block* blockOnLine(const MarkdownOutline& outline, int line) {
    for (const MarkdownOutline::Block& block : outline.blocks())
        if (block.firstLine <= line && line <= block.lastLine)
            return &block;
    return nullptr;
}

// Where a paragraph that is too long to keep whole is cut within `reach`: at its last line
// break, else at its last space, else at a character. None where the paragraph does not go
// on past `reach`.
std::optional<qsizetype> paragraphCut(const MarkdownOutline& outline, QStringView window,
                                      qsizetype from, qsizetype reach) {
    const int line = outline.lineOf(reach);
    const MarkdownOutline::Block* block = blockOnLine(outline, line);
    if (!block || block->kind != MarkdownOutline::Block::Paragraph ||
        (line == block->lastLine && outline.lineStart(line) + outline.line(line).size() <= reach))
        return std::nullopt;
    if (outline.lineStart(line) > from)
        return outline.lineStart(line);
    const qsizetype space = window.first(reach).lastIndexOf(u' ');
    if (space >= from)
        return space + 1;
    return std::nullopt;
}

// Where a row from `start` ends when it has `length` characters to fill and the text goes
// on past them, reading `windowLength` characters of it: at the last place within them where
// the Markdown ends a top-level block; else, inside code or a table, at the last line within
// them, the next row going on from the fence or the table's head, and inside a loose list at
// the last item that starts within them (a tight one, whose items are lines, is kept whole as
// a paragraph is); else at the first end of a block after them, up to `longest`. Each of
// these is taken once what follows cannot move it. Once `longest` characters have come, or in
// a paragraph already cut: a paragraph going on is cut within `length`; else the row is cut
// at its last item, line break or space. Returns no start while the row must wait for more
// text, or for a longer window.
std::optional<BlockStart> nextStartIn(QStringView text, const BlockStart& start, qsizetype length,
                                      qsizetype longest, qsizetype windowLength) {
    const QString opening = start.opening.isEmpty() ? QString() : start.opening + u'\n';
    const qsizetype shift = opening.size() - start.at;
    const QString window =
        opening + text.sliced(start.at, std::min(text.size() - start.at, windowLength)).toString();
    const bool full = windowLength >= longest && text.size() - start.at >= longest;
    const MarkdownOutline outline(window);
    const qsizetype from = opening.size();
    const qsizetype reach = from + length;
    const Cuts cuts = cutsOf(outline, from);
    const auto cutAtLine = [&](int line, QString carried) {
        return BlockStart{outline.lineStart(line) - shift, std::move(carried)};
    };
    const auto cutParagraph = [&]() -> std::optional<BlockStart> {
        if (std::optional<qsizetype> cut = paragraphCut(outline, window, from, reach))
            return BlockStart{*cut - shift, {}, true};
        if (const MarkdownOutline::Block* block = blockOnLine(outline, outline.lineOf(reach));
            block && block->kind == MarkdownOutline::Block::Paragraph &&
            outline.lineStart(outline.lineCount()) > reach)
            return BlockStart{cutAt(text, start.at, length), {}, true};
        return std::nullopt;
    };

    // A paragraph that goes on past the reach holds no end of a block within it.
    if (start.inParagraph)
        if (std::optional<BlockStart> cut = cutParagraph())
            return cut;
    if (cuts.settled > reach) {
        const auto last = std::upper_bound(cuts.at.begin(), cuts.at.end(), reach);
        if (last != cuts.at.begin())
            return BlockStart{*(last - 1) - shift, {}};
        const int line = outline.lineOf(reach);
        const MarkdownOutline::Block* block = blockOnLine(outline, line);
        if (block && outline.isComplete(line) && outline.lineStart(line) > from) {
            if (block->kind == MarkdownOutline::Block::FencedCode)
                if (const int cut = codeCut(outline, *block, line, from); cut > 0)
                    return cutAtLine(cut, fenceBefore(outline, block->firstLine).openingLine());
            if (block->kind == MarkdownOutline::Block::Table && block->headLine >= 0 &&
                line > block->headLine + 2)
                return cutAtLine(line, outline.line(block->headLine).toString() + u'\n' +
                                           outline.line(block->headLine + 1).toString());
            if (const int item = block->tight ? 0 : itemCut(outline, *block, line, from); item > 0)
                return cutAtLine(item, {});
        }
        if (!cuts.at.isEmpty() && cuts.at.last() > reach)
            return BlockStart{*std::upper_bound(cuts.at.begin(), cuts.at.end(), reach) - shift, {}};
    }
    if (!full)
        return std::nullopt;

    // Nothing ends within the longest row: a paragraph is cut within a row's length, any
    // other block where it reads on best, at a list's last item, else at its last line (a
    // line of code, not the fence's), else at its last space.
    if (std::optional<BlockStart> cut = cutParagraph())
        return cut;
    const int lastLine = outline.lineCount() - 1;
    const MarkdownOutline::Block* block = blockOnLine(outline, lastLine);
    if (const int item = block ? itemCut(outline, *block, lastLine - 1, from) : 0; item > 0)
        return cutAtLine(item, {});
    const bool inCode = block && block->kind == MarkdownOutline::Block::FencedCode;
    const QString fence = inCode ? fenceBefore(outline, block->firstLine).openingLine() : QString();
    if (const int cut = inCode ? codeCut(outline, *block, lastLine, from) : lastLine;
        cut > 0 && outline.lineStart(cut) > from)
        return cutAtLine(cut, fence);
    const qsizetype space = window.lastIndexOf(u' ');
    if (space >= from && space + 1 < window.size())
        return BlockStart{space + 1 - shift, fence};
    return BlockStart{cutAt(text, start.at, longest), fence};
}

// A row's end is read from a short window first, which decides most rows, and from the
// longest row's only where that does not.
std::optional<BlockStart> nextStart(QStringView text, const BlockStart& start, qsizetype length,
                                    qsizetype longest) {
    if (text.size() - start.at > 2 * length)
        if (std::optional<BlockStart> next = nextStartIn(text, start, length, longest, 2 * length))
            return next;
    return nextStartIn(text, start, length, longest, longest);
}

} // namespace

// Each row is read from its own start, up to the longest a row may be, so cutting a text
// costs time proportional to its length, and a row's end depends only on the text it reads.
QList<BlockStart> TextBlocks::blockStarts(QStringView text, const BlockStart& from,
                                          qsizetype maxLength) {
    QList<BlockStart> starts{from};
    while (text.size() - starts.last().at > maxLength) {
        std::optional<BlockStart> next =
            nextStart(text, starts.last(), maxLength, longestBlockFactor * maxLength);
        if (!next)
            break;
        starts.append(std::move(*next));
    }
    return starts;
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
    case OpeningRole: {
        const Blocks& blocks = messages_.at(message);
        return blocks.picture ? QString()
                              : blocks.starts.at(index.row() - firstRows_.at(message)).opening;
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
                                 {OpeningRole, "opening"},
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
