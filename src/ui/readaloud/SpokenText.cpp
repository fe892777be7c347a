// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/readaloud/SpokenText.h"

#include "ui/markdown/CodeFence.h"
#include "ui/markdown/MarkdownText.h"

#include <QRegularExpression>

namespace ui {

namespace {

bool isSentenceMark(QChar c) {
    return c == u'.' || c == u'!' || c == u'?' || c == u'…';
}

// What may close a sentence after its mark: emphasis, quotes, brackets.
bool isCloser(QChar c) {
    static const QString closers = QStringLiteral("*_`)]\"'”’»");
    return closers.contains(c);
}

// The mark of an ordered list item ("12." at the start of a line) ends no sentence.
bool isListNumber(QStringView line) {
    const QStringView trimmed = line.trimmed();
    return !trimmed.isEmpty() &&
           std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isDigit(); });
}

// A line that might still become a fence opening once more of it arrives.
bool mayOpenFence(QStringView partialLine) {
    const QStringView marks = partialLine.trimmed();
    return marks.size() < 3 &&
           std::all_of(marks.begin(), marks.end(), [](QChar c) { return c == u'`' || c == u'~'; });
}

} // namespace

// The end of the line being looked at (from searched_ on), or the end of the text.
qsizetype SpokenText::lineEnd(QStringView markdown) {
    const qsizetype end = markdown.indexOf(u'\n', searched_);
    searched_ = end < 0 ? markdown.size() : end;
    return searched_;
}

QList<SpokenText::Piece> SpokenText::take(QStringView markdown, bool ended) {
    QList<Piece> pieces;
    const qsizetype size = markdown.size();
    auto nextLine = [&](qsizetype at) { from_ = scanned_ = searched_ = lineStart_ = at; };
    auto add = [&](qsizetype to) {
        const QString said = words(markdown.sliced(from_, to - from_).toString());
        if (!said.isEmpty())
            pieces.append({Piece::Kind::Words, said});
        from_ = scanned_ = to;
    };
    while (from_ < size) {
        if (fence_.isOpen()) {
            // The whole block is one piece: wait for its closing line.
            bool closed = false;
            while (fenceLine_ < size && !closed) {
                const qsizetype next = lineEnd(markdown);
                if (next == size && !ended)
                    return pieces;
                closed = fence_.isClosedBy(markdown.sliced(fenceLine_, next - fenceLine_));
                fenceLine_ = searched_ = next + 1;
            }
            if (!closed && !ended)
                return pieces;
            pieces.append({Piece::Kind::Code, {}});
            fence_ = {};
            nextLine(std::min(fenceLine_, size));
            continue;
        }
        const qsizetype end = lineEnd(markdown);
        const bool lineComplete = end < size || ended;
        if (from_ == lineStart_) {
            const QStringView line = markdown.sliced(from_, end - from_);
            if (CodeFence fence = CodeFence::openedBy(line); fence.isOpen()) {
                if (!lineComplete)
                    return pieces; // its opening line may still grow
                fence_ = std::move(fence);
                fenceLine_ = searched_ = end + 1;
                continue;
            }
            if (!lineComplete && mayOpenFence(line))
                return pieces;
        }
        qsizetype to = -1;
        qsizetype i = scanned_;
        for (; i < end; ++i) {
            if (!isSentenceMark(markdown.at(i)))
                continue;
            if (markdown.at(i) == u'.' && isListNumber(markdown.sliced(lineStart_, i - lineStart_)))
                continue;
            qsizetype after = i + 1;
            while (after < end &&
                   (isCloser(markdown.at(after)) || isSentenceMark(markdown.at(after))))
                ++after;
            if (after < end && markdown.at(after).isSpace()) {
                to = after;
                break;
            }
            // What follows the mark has not arrived yet.
            if (after == end && !lineComplete)
                break;
        }
        if (to >= 0) {
            add(to);
            continue;
        }
        scanned_ = i;
        if (!lineComplete)
            return pieces;
        add(end);
        // Past the line break.
        nextLine(std::min(end + 1, size));
    }
    return pieces;
}

QString SpokenText::words(const QString& markdown) {
    QString text = MarkdownText::plainText(markdown);
    static const QRegularExpression address(
        QStringLiteral(R"((?:\b(?:https?|ftp)://|\bwww\.)(?:www\.)?([^/\s:?#<>()]+)[^\s<>()]*)"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(address, QStringLiteral("\\1"));
    // A star between numbers is a product, which the voices say as "times".
    static const QRegularExpression product(QStringLiteral(R"((?<=\d)\s*\*\s*(?=\d))"));
    text.replace(product, QStringLiteral(" × "));
    // What a Markdown reader leaves of marks that a piece cut in two, and what lists and
    // tables draw: none of it is said.
    static const QRegularExpression marks(
        QStringLiteral(R"([*`#|~•◦>]+|(?<!\w)_+|_+(?!\w)|^\s*[-+]\s)"));
    text.replace(marks, QStringLiteral(" "));
    static const QRegularExpression rule(QStringLiteral(R"((^|\s)[-:]{3,}(?=\s|$))"));
    text.replace(rule, QStringLiteral(" "));
    return text.simplified();
}

} // namespace ui
