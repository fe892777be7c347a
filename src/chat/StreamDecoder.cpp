// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/StreamDecoder.h"

#include "chat/LineText.h"
#include "platform/Diagnostics.h"

#include <algorithm>

namespace chat {

namespace {

constexpr std::string_view dataMarker = "data:";
// Room for unfinished lines that is kept between pieces.
constexpr std::size_t keptCapacity = 64 * 1024;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

void StreamDecoder::feed(QByteArrayView piece, Sink& sink) {
    // No bytes, nothing new to decide: an empty piece must not hand on an empty text.
    if (piece.isEmpty())
        return;
    if (overflowed_)
        return;
    const std::size_t start = buffer_.size();
    buffer_.append(piece.data(), std::size_t(piece.size()));
    utf8_.scan(piece);
    const auto lineFeed = std::string_view(piece.data(), std::size_t(piece.size())).rfind('\n');
    if (lineFeed != std::string_view::npos)
        handOnLines(start + lineFeed, sink);
    // A character cut by the piece boundary waits for the rest of its bytes.
    else if (!utf8_.endsInsideCharacter() && !bufferContainsData() && !mayBecomeDataLine())
        handOnPlainText(sink);
    if (buffer_.size() > lineLimit_) {
        std::string().swap(buffer_);
        clearState();
        overflowed_ = true;
        sink.lineTooLong();
    }
}

void StreamDecoder::reset() {
    std::string().swap(buffer_);
    clearState();
    plainText_ = false;
    overflowed_ = false;
}

QByteArray StreamDecoder::buffered() const {
    return QByteArray(buffer_.data(), qsizetype(buffer_.size()));
}

// A character cut at the end of the piece lies after the last line feed: the finished lines
// go on now, and its bytes wait with the unfinished last line.
void StreamDecoder::handOnLines(std::size_t lastLineFeed, Sink& sink) {
    const std::size_t openCount = std::size_t(utf8_.openBytes());
    const QString text = decoded(std::string_view(buffer_).substr(0, buffer_.size() - openCount));
    platform::diagnostic(text);

    const auto* const begin = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = begin + text.size();
    const char16_t* lineStart = begin;
    // Lines are short: a plain loop finds their ends faster than a call per line.
    for (const char16_t* lineFeed = std::find(lineStart, end, u'\n'); lineFeed != end;
         lineFeed = std::find(lineStart, end, u'\n')) {
        const QStringView line = trimmedLine(QStringView(lineStart, lineFeed));
        if (beginsWith(line, u"data:"))
            sink.dataLine(line.toString());
        lineStart = lineFeed + 1;
    }
    // Invalid bytes in the unfinished line were replaced above; keep it as replaced.
    if (utf8_.sawInvalid()) {
        const std::string open = buffer_.substr(buffer_.size() - openCount);
        const QByteArray replaced = QStringView(lineStart, end).toUtf8();
        buffer_.assign(replaced.constData(), std::size_t(replaced.size()));
        buffer_ += open;
    } else {
        buffer_.erase(0, lastLineFeed + 1);
    }
    // A long line handed on must not keep its room for the rest of the answer.
    if (buffer_.capacity() > keptCapacity && buffer_.capacity() > 2 * buffer_.size())
        buffer_.shrink_to_fit();
    clearState();
    utf8_.scan(QByteArrayView(buffer_.data(), qsizetype(buffer_.size())));
}

void StreamDecoder::handOnPlainText(Sink& sink) {
    const QString text = decoded(buffer_);
    buffer_.clear();
    clearState();
    plainText_ = true;
    sink.fallbackText(text);
}

bool StreamDecoder::bufferContainsData() {
    if (!containsData_) {
        const std::size_t from = dataSearchedUpTo_ > dataMarker.size() - 1
                                     ? dataSearchedUpTo_ - (dataMarker.size() - 1)
                                     : 0;
        containsData_ = std::string_view(buffer_).find(dataMarker, from) != std::string::npos;
        dataSearchedUpTo_ = buffer_.size();
    }
    return containsData_;
}

// A data line that arrives a few bytes at a time (blanks before it included, as lines are
// trimmed) must not be taken for plain text before its "data:" is complete. Once plain text
// was handed on, the body is plain text.
bool StreamDecoder::mayBecomeDataLine() {
    if (plainText_)
        return false;
    while (leadingBlanks_ < buffer_.size() && isBlank(buffer_[leadingBlanks_]))
        ++leadingBlanks_;
    const std::string_view rest = std::string_view(buffer_).substr(leadingBlanks_);
    return rest.size() < dataMarker.size() && dataMarker.starts_with(rest);
}

QString StreamDecoder::decoded(std::string_view bytes) const {
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    return utf8_.sawInvalid() ? decodeUtf8Lossy(view) : QString::fromUtf8(view);
}

void StreamDecoder::clearState() {
    utf8_.reset();
    containsData_ = false;
    dataSearchedUpTo_ = 0;
    leadingBlanks_ = 0;
}

} // namespace chat
