// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/markdown/MarkdownText.h"

#include "ui/common/WatchFonts.h"
#include "ui/markdown/CodeFence.h"
#include "ui/markdown/MarkdownOutline.h"

#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QTextDocumentFragment>

#include <md4c.h>

#include <optional>

namespace ui {

namespace {

// Sizes in points of the watch screen.
constexpr qreal bodyPoints = 12;
constexpr qreal codePoints = 11;
constexpr qreal paragraphGap = 5;
constexpr qreal itemGap = 2;
constexpr qreal quoteIndent = 8;
constexpr qreal codePadding = 4;
const QString codeFill = QStringLiteral("rgba(0,0,0,0.22)");
const QString tableCellSeparator = QStringLiteral(" · ");
// Rich text would collapse ordinary spaces after a marker into one.
const QString nbsp = QStringLiteral("\u00a0");

// Qt's HTML reader resolves the entity, so `&amp;` gives `&`. The result is plain text and must be
// escaped again before it goes into rich text.
QString decodedEntity(QStringView entity) {
    return QTextDocumentFragment::fromHtml(entity.toString()).toPlainText();
}

// Runs of spaces in inline code keep their width.
QString codeSpan(const QString& text) {
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u'\n', u' ');
    // The second space of each pair becomes non-breaking, which keeps the width while a line can
    // still wrap at the first.
    escaped.replace(QStringLiteral("  "), QStringLiteral(" \u00a0"));
    return escaped;
}

// What md4c reports, written as rich text or as plain text.
class Writer {
public:
    // With `skipHead`, the first table's head is read but not written: a row that goes on
    // with a table reads its head only to know its columns.
    Writer(bool rich, qreal pt, bool skipHead) : rich_(rich), pt_(pt), skipHead_(skipHead) {
        // Only rich text measures its markers. metrics_ stays empty for plain text, so its use
        // must depend on rich_.
        if (rich_) {
            QFont font(WatchFonts::currentFamily());
            font.setPixelSize(qRound(bodyPoints * pt_));
            font.setWeight(QFont::Medium);
            metrics_.emplace(font);
        }
    }

    void parse(const QByteArray& markdown) {
        MD_PARSER parser{};
        parser.flags = markdownParserFlags;
        parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* self) {
            auto* writer = static_cast<Writer*>(self);
            // writes() also updates the skipping state, so it has to see both ends of each block.
            if (writer->writes(type, true))
                writer->enterBlock(type, detail);
            return 0;
        };
        parser.leave_block = [](MD_BLOCKTYPE type, void*, void* self) {
            auto* writer = static_cast<Writer*>(self);
            if (writer->writes(type, false))
                writer->leaveBlock(type);
            return 0;
        };
        parser.enter_span = [](MD_SPANTYPE type, void*, void* self) {
            auto* writer = static_cast<Writer*>(self);
            // A span does not say which block it is in, so the flag that writes() keeps decides.
            if (!writer->inSkippedHead_)
                writer->enterSpan(type);
            return 0;
        };
        parser.leave_span = [](MD_SPANTYPE type, void*, void* self) {
            auto* writer = static_cast<Writer*>(self);
            if (!writer->inSkippedHead_)
                writer->leaveSpan(type);
            return 0;
        };
        parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
            auto* writer = static_cast<Writer*>(self);
            if (!writer->inSkippedHead_)
                writer->text(type, QString::fromUtf8(text, size));
            return 0;
        };
        md_parse(markdown.constData(), MD_SIZE(markdown.size()), &parser, this);
        // Ends a paragraph that is still open, so the rich text stays balanced; otherwise it does
        // nothing.
        closeParagraph();
    }

    // Moves the text out, so it can only be called on a writer that is being given up.
    QString result() && { return std::move(out_); }

private:
    // An open quote, list or item. stack_ follows md4c's nesting, with the innermost last. A list
    // carries what its items need, its next number and their count, while an item keeps its marker
    // until its first paragraph shows it.
    struct Container {
        enum Kind { List, Item, Quote };
        Kind kind = List;
        bool ordered = false;
        bool tight = false;
        unsigned next = 1;
        QString marker;
        // The width in pixels added to indent_ for the item, kept so that leaving takes off the
        // same amount.
        qreal hang = 0;
        bool markerShown = false;
        int items = 0; // of a list, so far
    };

    // Whether a block is written: not inside a head that is skipped.
    bool writes(MD_BLOCKTYPE type, bool entering) {
        // Entering the head leaves both flags true and leaving it makes both false, so the heads
        // of later tables are written.
        if (type == MD_BLOCK_THEAD && skipHead_) {
            inSkippedHead_ = entering;
            skipHead_ = entering;
        }
        // The head block itself writes nothing in either case; its row and cells do.
        return !inSkippedHead_ && type != MD_BLOCK_THEAD;
    }

    void enterBlock(MD_BLOCKTYPE type, void* detail) {
        switch (type) {
        case MD_BLOCK_QUOTE: {
            closeParagraph();
            Container quote;
            quote.kind = Container::Quote;
            stack_.append(quote);
            indent_ += quoteIndent * pt_;
            break;
        }
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: {
            // In a tight list md4c reports an item's text without a paragraph block, so nothing
            // else has closed that text when a nested list begins.
            closeParagraph();
            Container list;
            list.ordered = type == MD_BLOCK_OL;
            if (list.ordered) {
                const auto* ol = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
                list.tight = ol->is_tight;
                list.next = ol->start;
            } else {
                list.tight = static_cast<MD_BLOCK_UL_DETAIL*>(detail)->is_tight;
            }
            stack_.append(list);
            break;
        }
        case MD_BLOCK_LI: {
            closeParagraph();
            // A reference into stack_, valid only until the item is appended below.
            Container& list = stack_.last();
            const auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            Container item;
            item.kind = Container::Item;
            // The list is already on the stack, so listDepth() is 1 for an outermost list and more
            // for a nested one, which gets the hollow bullet.
            if (li->is_task)
                item.marker = li->task_mark == ' ' ? QStringLiteral("☐") : QStringLiteral("☑");
            else if (list.ordered)
                item.marker = QString::number(list.next++) + u'.';
            else
                item.marker = listDepth() > 1 ? QStringLiteral("◦") : QStringLiteral("•");
            // The first item keeps a paragraph's distance from what comes before the list.
            item.tight = list.tight && list.items++ > 0;
            // The marker and its two spaces as drawn. openParagraph() sets the text in by this
            // width and pulls the first line back by it, so wrapped lines start under the text and
            // not under the marker.
            item.hang = rich_ ? metrics_->horizontalAdvance(item.marker + nbsp + nbsp) : 0;
            indent_ += item.hang;
            stack_.append(item);
            break;
        }
        case MD_BLOCK_HR:
            // A line to see; the plain text has the gap around it already.
            closeParagraph();
            if (rich_)
                out_ +=
                    QStringLiteral("<hr style=\"margin-top:%1px\"/>").arg(gapBefore(paragraphGap));
            break;
        case MD_BLOCK_H:
            openParagraph(paragraphGap, QStringLiteral("font-weight:600;"));
            break;
        case MD_BLOCK_CODE:
            closeParagraph();
            // From here text() collects into code_ until the block ends, because writeCode() needs
            // the whole code to drop its last line break.
            code_.emplace();
            break;
        case MD_BLOCK_P:
            openParagraph(paragraphGap);
            break;
        case MD_BLOCK_TR:
            // Only written rows are counted, so when the head is skipped the first body row takes
            // the paragraph's gap.
            openParagraph(rowInTable_++ > 0 ? itemGap : paragraphGap);
            cell_ = 0;
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            // The separator goes between cells: three cells get two, and none comes before the
            // first.
            if (cell_++ > 0)
                out_ += tableCellSeparator;
            if (type == MD_BLOCK_TH && rich_)
                out_ += QStringLiteral("<span style=\"font-weight:600\">");
            break;
        case MD_BLOCK_TABLE:
            closeParagraph();
            rowInTable_ = 0;
            break;
        default:
            break;
        }
    }

    void leaveBlock(MD_BLOCKTYPE type) {
        switch (type) {
        case MD_BLOCK_QUOTE:
            closeParagraph();
            stack_.removeLast();
            // Undoes what entering the quote added; the two must stay equal, or later blocks drift
            // sideways.
            indent_ -= quoteIndent * pt_;
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            closeParagraph();
            stack_.removeLast();
            break;
        case MD_BLOCK_LI:
            // An empty item still shows its marker.
            if (!stack_.last().markerShown)
                openParagraph(itemGap);
            // The order matters: the paragraph is closed and the hang read while the item is still
            // on the stack.
            closeParagraph();
            indent_ -= stack_.last().hang;
            stack_.removeLast();
            break;
        case MD_BLOCK_CODE:
            writeCode();
            break;
        case MD_BLOCK_TH:
            if (rich_)
                out_ += QStringLiteral("</span>");
            break;
        case MD_BLOCK_H:
        case MD_BLOCK_P:
        case MD_BLOCK_TR:
            closeParagraph();
            break;
        default:
            break;
        }
    }

    void enterSpan(MD_SPANTYPE type) {
        // An item of a tight list can begin with a span, so its paragraph has to be opened before
        // the tag is written.
        ensureParagraph();
        if (!rich_)
            return;
        switch (type) {
        case MD_SPAN_EM:
        // md4c reports an image's description as the text inside this span, so the description is
        // shown in italics and no picture is loaded.
        case MD_SPAN_IMG:
            out_ += QStringLiteral("<i>");
            break;
        case MD_SPAN_STRONG:
            out_ += QStringLiteral("<span style=\"font-weight:600\">");
            break;
        // A link is only underlined. Its address is not written, so there is nothing to follow.
        case MD_SPAN_A:
            out_ += QStringLiteral("<u>");
            break;
        case MD_SPAN_DEL:
            out_ += QStringLiteral("<s>");
            break;
        case MD_SPAN_CODE:
            out_ += QStringLiteral("<code style=\"background-color:%1;font-size:%2px\">")
                        .arg(codeFill)
                        .arg(qRound(codePoints * pt_));
            break;
        default:
            break;
        }
    }

    void leaveSpan(MD_SPANTYPE type) {
        // Each case must close the tag that enterSpan() opened for the same type.
        if (!rich_)
            return;
        switch (type) {
        case MD_SPAN_EM:
        case MD_SPAN_IMG:
            out_ += QStringLiteral("</i>");
            break;
        case MD_SPAN_STRONG:
            out_ += QStringLiteral("</span>");
            break;
        case MD_SPAN_A:
            out_ += QStringLiteral("</u>");
            break;
        case MD_SPAN_DEL:
            out_ += QStringLiteral("</s>");
            break;
        case MD_SPAN_CODE:
            out_ += QStringLiteral("</code>");
            break;
        default:
            break;
        }
    }

    void text(MD_TEXTTYPE type, const QString& text) {
        // Code is kept as it came, without a paragraph; writeCode() escapes it in one go.
        if (code_) {
            *code_ += type == MD_TEXT_NULLCHAR ? QStringLiteral("\ufffd") : text;
            return;
        }
        ensureParagraph();
        switch (type) {
        // md4c reports a null character separately, and it is shown as the replacement character.
        case MD_TEXT_NULLCHAR:
            out_ += QChar(0xfffd);
            break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            // The answer's line breaks stay: on a watch a line is usually meant as one.
            out_ += rich_ ? QStringLiteral("<br/>") : QStringLiteral("\n");
            break;
        case MD_TEXT_ENTITY:
            // Decoding `&lt;` gives `<`, which is escaped again for rich text so that it cannot
            // begin a tag.
            out_ += rich_ ? decodedEntity(text).toHtmlEscaped() : decodedEntity(text);
            break;
        case MD_TEXT_CODE:
            out_ += rich_ ? codeSpan(text) : text;
            break;
        default:
            // Raw HTML is also escaped here, as the parser flags make md4c report it as ordinary
            // text: `<b>` is shown as typed.
            out_ += rich_ ? text.toHtmlEscaped() : text;
            break;
        }
    }

    void writeCode() {
        QString code = std::move(*code_);
        // Moving the string out leaves the optional set, so without the reset later text would
        // still be taken for code.
        code_.reset();
        // md4c ends the last line of code with a break too, which would show as an empty line.
        if (code.endsWith(u'\n'))
            code.chop(1);
        if (!rich_) {
            // Empty code reads as nothing, not as an empty line.
            if (!code.isEmpty()) {
                separate(paragraphGap);
                out_ += code;
            }
            return;
        }
        // A table of one cell carries the fill and the padding. The code is appended after the
        // arg() calls, so a "%1" inside it is not taken for a placeholder.
        out_ += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"%1\" "
                               "style=\"margin-top:%2px;margin-left:%3px;background-color:%4\">"
                               "<tr><td><pre style=\"font-size:%5px;white-space:pre-wrap\">")
                    .arg(qRound(codePadding * pt_))
                    .arg(gapBefore(paragraphGap))
                    .arg(qRound(indent_))
                    .arg(codeFill)
                    .arg(qRound(codePoints * pt_)) +
                code.toHtmlEscaped() + QStringLiteral("</pre></td></tr></table>");
    }

    int listDepth() const {
        return int(std::count_if(stack_.begin(), stack_.end(),
                                 [](const Container& c) { return c.kind == Container::List; }));
    }

    // Looks outwards past quotes, because an item may begin with a quote, and the paragraph in it
    // must still show the item's marker. The pointer holds only until stack_ changes.
    Container* innermostItem() {
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
            if (it->kind == Container::Item)
                return &*it;
        return nullptr;
    }

    // The first block gets no gap, so a row starts at its top edge. At 2 pixels a point, a gap of
    // 5 points gives 0 for the first block and 10 after it. The call changes started_, so it is
    // made once for each block.
    int gapBefore(qreal points) {
        const int gap = started_ ? qRound(points * pt_) : 0;
        started_ = true;
        return gap;
    }

    // Plain text puts each block on a line of its own, with an empty line between
    // paragraphs outside lists and before a list.
    void separate(qreal gap, bool startsList = false) {
        // Nothing comes before the first text. In a tight outermost list the first item gets an
        // empty line before it and the next ones a single break; items of a nested list get a
        // single break whatever their gap. Gaps arrive here as the unscaled constants, so
        // comparing them exactly works.
        if (!out_.isEmpty())
            out_ += gap == paragraphGap && (listDepth() == 0 || startsList) ? QStringLiteral("\n\n")
                                                                            : QStringLiteral("\n");
    }

    void ensureParagraph() {
        // The small gap suits text that goes on inside an item. If the marker is still due,
        // openParagraph() chooses the gap itself.
        if (!paragraphOpen_)
            openParagraph(itemGap);
    }

    void openParagraph(qreal gap, const QString& style = {}) {
        closeParagraph();
        Container* item = innermostItem();
        // Only an item's first paragraph shows the marker; later ones are set in by the same width
        // without it.
        const bool marker = item && !item->markerShown;
        // An item's first line follows the one before it closely in a tight list.
        if (marker)
            gap = item->tight ? itemGap : paragraphGap;
        paragraphOpen_ = true;
        if (!rich_) {
            separate(gap, marker && listDepth() == 1);
            if (marker)
                out_ += item->marker + u' ';
        } else {
            QString css = QStringLiteral("margin-top:%1px;margin-bottom:0;margin-left:%2px;")
                              .arg(gapBefore(gap))
                              .arg(qRound(indent_)) +
                          style;
            // The negative indent cancels the hang for the first line: with a left margin of 20
            // and a hang of 20, the marker stands at 0 and wrapped lines at 20.
            if (marker)
                css += QStringLiteral("text-indent:-%1px;").arg(qRound(item->hang));
            // A quote at any level makes the text italic, also when a list lies between.
            if (std::any_of(stack_.begin(), stack_.end(),
                            [](const Container& c) { return c.kind == Container::Quote; }))
                css += QStringLiteral("font-style:italic;");
            out_ += QStringLiteral("<p style=\"%1\">").arg(css);
            if (marker)
                out_ += item->marker.toHtmlEscaped() + nbsp + nbsp;
        }
        // Otherwise the item's next paragraph would repeat the marker, and leaving the item would
        // add an empty one.
        if (marker)
            item->markerShown = true;
    }

    void closeParagraph() {
        // Callers need not know whether a paragraph is open, so blocks can call this freely before
        // they begin.
        if (!paragraphOpen_)
            return;
        paragraphOpen_ = false;
        if (rich_)
            out_ += QStringLiteral("</p>");
    }

    const bool rich_;
    // Pixels for each point; sizes and gaps are multiplied by it and rounded when written.
    const qreal pt_;
    bool skipHead_;
    bool inSkippedHead_ = false;
    std::optional<QFontMetricsF> metrics_;
    QString out_;
    QList<Container> stack_;
    // In pixels, left unrounded so that nested levels do not add up rounding errors.
    qreal indent_ = 0;
    bool paragraphOpen_ = false;
    bool started_ = false;
    // Set from entering a code block until it is written. An empty string still means that code is
    // being read.
    std::optional<QString> code_;
    int cell_ = 0;
    int rowInTable_ = 0;
};

QString written(const QString& markdown, const QString& opening, bool rich, qreal pt) {
    QByteArray source;
    // `opening` goes on a line before the text, so md4c reads a continued row as part of the code
    // or table it belongs to.
    if (!opening.isEmpty())
        source = opening.toUtf8() + '\n';
    source += markdown.toUtf8();
    // A fence line needs no skipping, since md4c does not report it as text. Any other opening is
    // taken for a table's head, which would be drawn again in each row that continues the table.
    Writer writer(rich, pt, !opening.isEmpty() && !CodeFence::openedBy(opening).isOpen());
    writer.parse(source);
    return std::move(writer).result();
}

} // namespace

MarkdownText::MarkdownText(QObject* parent) : QObject(parent) {}

QString MarkdownText::richText(const QString& markdown, const QString& opening, qreal pt) {
    return written(markdown, opening, true, pt);
}

QString MarkdownText::plainText(const QString& markdown, const QString& opening) {
    // Plain text uses no sizes, so the scale of 1 has no effect on the result.
    return written(markdown, opening, false, 1);
}

} // namespace ui
