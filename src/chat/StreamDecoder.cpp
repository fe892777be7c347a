#include "chat/StreamDecoder.h"

#include "platform/Diagnostics.h"

#include <cstring>

namespace chat {

namespace {

const QByteArrayView dataMarker("data:");

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

void StreamDecoder::feed(QByteArrayView piece, Sink& sink) {
    // No bytes, nothing new to decide: an empty piece must not hand on an empty text.
    if (piece.isEmpty())
        return;
    QMutexLocker lock(&mutex_);
    const qsizetype start = buffer_.size();
    buffer_.append(piece);
    utf8_.scan(piece);
    if (const void* lineFeed = memrchr(piece.data(), '\n', size_t(piece.size())))
        lastLineFeed_ = start + (static_cast<const char*>(lineFeed) - piece.data());

    // A character cut by the piece boundary waits for the rest of its bytes.
    if (utf8_.endsInsideCharacter())
        return;
    if (lastLineFeed_ >= 0)
        handOnLines(sink);
    else if (!bufferContainsData() && !mayBecomeDataLine())
        handOnPlainText(sink);
}

void StreamDecoder::reset() {
    QMutexLocker lock(&mutex_);
    buffer_.clear();
    clearState();
    plainText_ = false;
}

QByteArray StreamDecoder::buffered() const {
    QMutexLocker lock(&mutex_);
    return buffer_;
}

void StreamDecoder::handOnLines(Sink& sink) {
    const QString text = decodedBuffer();
    platform::diagnostic(text);

    const QStringView all(text);
    qsizetype lineStart = 0;
    for (qsizetype lineFeed = all.indexOf(u'\n'); lineFeed >= 0;
         lineFeed = all.indexOf(u'\n', lineStart)) {
        const QStringView line = all.sliced(lineStart, lineFeed - lineStart).trimmed();
        if (line.startsWith(QLatin1StringView(dataMarker)))
            sink.dataLine(line.toString());
        lineStart = lineFeed + 1;
    }
    // Keep the unfinished last line; invalid bytes in it were already replaced above.
    if (utf8_.sawInvalid())
        buffer_ = all.sliced(lineStart).toUtf8();
    else
        buffer_.remove(0, lastLineFeed_ + 1);
    clearState();
}

void StreamDecoder::handOnPlainText(Sink& sink) {
    const QString text = decodedBuffer();
    buffer_.truncate(0);
    clearState();
    plainText_ = true;
    sink.fallbackText(text);
}

bool StreamDecoder::bufferContainsData() {
    if (!containsData_) {
        const qsizetype from = qMax<qsizetype>(0, dataSearchedUpTo_ - (dataMarker.size() - 1));
        containsData_ = QByteArrayView(buffer_).sliced(from).indexOf(dataMarker) >= 0;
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
    const QByteArrayView rest = QByteArrayView(buffer_).sliced(leadingBlanks_);
    return rest.size() < dataMarker.size() && dataMarker.startsWith(rest);
}

QString StreamDecoder::decodedBuffer() const {
    return utf8_.sawInvalid() ? decodeUtf8Lossy(buffer_) : QString::fromUtf8(buffer_);
}

void StreamDecoder::clearState() {
    utf8_.reset();
    lastLineFeed_ = -1;
    containsData_ = false;
    dataSearchedUpTo_ = 0;
    leadingBlanks_ = 0;
}

} // namespace chat
