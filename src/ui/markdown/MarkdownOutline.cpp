// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/markdown/MarkdownOutline.h"

#include <md4c.h>

#include <algorithm>

namespace ui {

// Finds the top-level blocks of a Markdown text and the lines they cover. The constructor converts
// the text to UTF-8 line by line, noting where each line starts in both encodings, and runs md4c
// over the result. The callbacks feed a Reader, which turns md4c's text pointers into byte offsets
// and those into line numbers. A line number means the same in both encodings, so it can then be
// looked up in the starts of the original text. That text is only viewed, so it must outlive the
// outline.
const unsigned markdownParserFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS |
                                     MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_NOHTML;

namespace {

// Follows md4c's report: its text comes as pointers into the UTF-8 it reads, which place it
// on a line.
struct Reader {
    // Must not change during the parse, since text() measures md4c's pointers from its start.
    QByteArray utf8;
    QList<qsizetype> utf8LineStarts;
    QList<MarkdownOutline::Block> blocks;
    MarkdownOutline::Block current;
    bool hasText = false;
    bool inHead = false;
    bool itemStarts = false; // a top-level list's item began and has shown no text yet
    bool inFencedCode = false;
    int fencedCodeLine = -1; // the first line of the fenced code being read
    // Open blocks, counting the document: 2 inside a top-level block, 3 inside an item of a
    // top-level list.
    int depth = 0;

    int lineOfByte(qsizetype at) const {
        return int(std::upper_bound(utf8LineStarts.begin(), utf8LineStarts.end(), at) -
                   utf8LineStarts.begin()) -
               1;
    }

    void enter(MD_BLOCKTYPE type, void* detail) {
        // fence_char is 0 for indented code, which has no fence to follow.
        if (type == MD_BLOCK_CODE && static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->fence_char) {
            inFencedCode = true;
            fencedCodeLine = -1;
        }
        // The document enters at depth 0 and a top-level block at 1; deeper blocks only set flags.
        // depth has already grown when the item test runs, hence 3.
        if (depth++ != 1) {
            inHead = inHead || type == MD_BLOCK_THEAD;
            itemStarts = itemStarts || (depth == 3 && type == MD_BLOCK_LI);
            return;
        }
        current = {};
        hasText = false;
        if (type == MD_BLOCK_P)
            current.kind = MarkdownOutline::Block::Paragraph;
        else if (type == MD_BLOCK_TABLE)
            current.kind = MarkdownOutline::Block::Table;
        else if (type == MD_BLOCK_UL || type == MD_BLOCK_OL)
            current = {MarkdownOutline::Block::List,
                       0,
                       0,
                       -1,
                       {},
                       type == MD_BLOCK_UL
                           ? bool(static_cast<MD_BLOCK_UL_DETAIL*>(detail)->is_tight)
                           : bool(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->is_tight)};
        else if (type == MD_BLOCK_CODE && static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->fence_char)
            current.kind = MarkdownOutline::Block::FencedCode;
    }

    void leave(MD_BLOCKTYPE type) {
        inHead = inHead && type != MD_BLOCK_THEAD;
        inFencedCode = inFencedCode && type != MD_BLOCK_CODE;
        if (--depth == 1 && hasText)
            blocks.append(current);
    }

    void text(const MD_CHAR* text, MD_SIZE size) {
        // Line breaks and a code block's indent come from md4c's own strings.
        if (depth < 2 || size == 0 || text < utf8.constData() ||
            text >= utf8.constData() + utf8.size())
            return;
        const qsizetype at = text - utf8.constData();
        const int first = lineOfByte(at);
        // The last byte is used, not the end, which may already be the start of the next line.
        const int last = lineOfByte(at + size - 1);
        if (!hasText)
            current.firstLine = first;
        hasText = true;
        current.lastLine = std::max(current.lastLine, last);
        if (inHead && current.headLine < 0)
            current.headLine = first;
        if (inFencedCode && fencedCodeLine < 0)
            fencedCodeLine = first;
        // Set anew by each piece of text, so prose after the code puts it back to -1.
        current.endingCodeLine = inFencedCode ? fencedCodeLine : -1;
        if (itemStarts)
            current.itemLines.append(first);
        itemStarts = false;
    }
};

} // namespace

MarkdownOutline::MarkdownOutline(QStringView text) : text_(text) {
    Reader reader;
    // Line by line, so both encodings agree on where each line starts.
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        lineStarts_.append(start);
        reader.utf8LineStarts.append(reader.utf8.size());
        // A text that ends in '\n' gets an empty last line: "a\n" has starts 0 and 2, and an empty
        // text has the single start 0.
        if (end < 0) {
            reader.utf8 += text.sliced(start).toUtf8();
            break;
        }
        reader.utf8 += text.sliced(start, end + 1 - start).toUtf8();
        start = end + 1;
    }
    MD_PARSER parser{};
    parser.flags = markdownParserFlags;
    // md4c takes plain function pointers, so the lambdas capture nothing and get the reader back
    // as `self`. Returning 0 lets the parse go on.
    parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* self) {
        static_cast<Reader*>(self)->enter(type, detail);
        return 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void*, void* self) {
        static_cast<Reader*>(self)->leave(type);
        return 0;
    };
    parser.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR* text, MD_SIZE size, void* self) {
        static_cast<Reader*>(self)->text(text, size);
        return 0;
    };
    md_parse(reader.utf8.constData(), MD_SIZE(reader.utf8.size()), &parser, &reader);
    blocks_ = std::move(reader.blocks);
}

QStringView MarkdownOutline::line(int line) const {
    const qsizetype start = lineStart(line);
    qsizetype end = lineStart(line + 1);
    // The next line's start lies just past the '\n', so one is taken off. The last line has no
    // break to remove.
    if (end > start && line + 1 < lineCount())
        --end;
    return text_.sliced(start, end - start);
}

int MarkdownOutline::lineOf(qsizetype at) const {
    return int(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), at) - lineStarts_.begin()) -
           1;
}

} // namespace ui
