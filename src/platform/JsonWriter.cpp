// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/JsonWriter.h"

namespace platform::json {

namespace {

void appendUnicodeEscape(QByteArray& out, char16_t unit) {
    static const char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(unit >> shift) & 0xF];
}

} // namespace

// Plain text is copied in runs, and only the characters between runs are escaped. For a"b, the
// quote at index 1 flushes "a", moves runStart to 2 and writes \", then the last flush adds "b".
QByteArray quoted(QStringView text) {
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            out += text.sliced(runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool pairedHigh = QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                                QChar::isLowSurrogate(text[i + 1].unicode());
        // Both halves of a pair stay in the run, so toUtf8() sees them together and writes one
        // four-byte character.
        if (pairedHigh) {
            ++i;
            continue;
        }
        // A lone surrogate has no UTF-8 form and toUtf8() would replace it, so it leaves the run
        // and reaches the default case below.
        const bool plain = c >= 0x20 && c != '"' && c != '\\' && !QChar::isSurrogate(c);
        if (plain)
            continue;
        flushRun(i);
        runStart = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            appendUnicodeEscape(out, c);
        }
    }
    // Writes what follows the last escape, or the whole text when nothing was escaped.
    flushRun(text.size());
    out += '"';
    return out;
}

// The elements are joined as they are, unchecked; an empty list gives [].
QByteArray array(const QList<QByteArray>& encodedElements) {
    QByteArray out = "[";
    for (qsizetype i = 0; i < encodedElements.size(); ++i) {
        if (i > 0)
            out += ',';
        out += encodedElements[i];
    }
    out += ']';
    return out;
}

void ObjectWriter::beginMember(QLatin1StringView key) {
    // out_ starts as "{", so a size above 1 means a member is already there and needs a comma
    // after it. Keys are not compared: one added twice is written twice.
    if (out_.size() > 1)
        out_ += ',';
    out_ += quoted(QString(key));
    out_ += ':';
}

ObjectWriter& ObjectWriter::add(QLatin1StringView key, qint64 value) {
    beginMember(key);
    out_ += QByteArray::number(value);
    return *this;
}

ObjectWriter& ObjectWriter::add(QLatin1StringView key, const QString& value) {
    beginMember(key);
    out_ += quoted(value);
    return *this;
}

ObjectWriter& ObjectWriter::addNull(QLatin1StringView key) {
    beginMember(key);
    out_ += "null";
    return *this;
}

ObjectWriter& ObjectWriter::addEncoded(QLatin1StringView key, const QByteArray& encoded) {
    beginMember(key);
    out_ += encoded;
    return *this;
}

} // namespace platform::json
