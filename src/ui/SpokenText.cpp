// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SpokenText.h"

#include "ui/CodeFence.h"
#include "ui/MarkdownText.h"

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

qsizetype lineEnd(QStringView text, qsizetype from) {
    const qsizetype end = text.indexOf(u'\n', from);
    return end < 0 ? text.size() : end;
}

} // namespace

QList<SpokenText::Piece> SpokenText::take(QStringView markdown, qsizetype& from, bool ended) {
    QList<Piece> pieces;
    auto add = [&](qsizetype to) {
        const QString said = words(markdown.sliced(from, to - from).toString());
        if (!said.isEmpty())
            pieces.append({Piece::Kind::Words, said});
        from = to;
    };
    while (from < markdown.size()) {
        const bool atLineStart = from == 0 || markdown.at(from - 1) == u'\n';
        const qsizetype end = lineEnd(markdown, from);
        const bool lineComplete = end < markdown.size() || ended;
        if (atLineStart) {
            const QStringView line = markdown.sliced(from, end - from);
            const CodeFence fence = CodeFence::openedBy(line);
            if (fence.isOpen()) {
                // The whole block is one piece: wait for its closing line.
                qsizetype at = end + 1;
                bool closed = false;
                while (at < markdown.size()) {
                    const qsizetype next = lineEnd(markdown, at);
                    if (next == markdown.size() && !ended)
                        break;
                    closed = fence.isClosedBy(markdown.sliced(at, next - at));
                    at = next + 1;
                    if (closed)
                        break;
                }
                if (!closed && !ended)
                    return pieces;
                pieces.append({Piece::Kind::Code, {}});
                from = std::min(at, markdown.size());
                continue;
            }
            if (!lineComplete && mayOpenFence(line))
                return pieces;
        }
        qsizetype to = -1;
        for (qsizetype i = from; i < end; ++i) {
            if (!isSentenceMark(markdown.at(i)))
                continue;
            const qsizetype lineStart = markdown.lastIndexOf(u'\n', i) + 1;
            if (markdown.at(i) == u'.' && isListNumber(markdown.sliced(lineStart, i - lineStart)))
                continue;
            qsizetype after = i + 1;
            while (after < end &&
                   (isCloser(markdown.at(after)) || isSentenceMark(markdown.at(after))))
                ++after;
            if (after < end && markdown.at(after).isSpace()) {
                to = after;
                break;
            }
        }
        if (to >= 0) {
            add(to);
            continue;
        }
        if (!lineComplete)
            return pieces;
        add(end);
        if (from < markdown.size())
            ++from; // the line break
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
