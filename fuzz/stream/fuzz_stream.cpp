// SPDX-License-Identifier: GPL-3.0-or-later
// The answer-stream decoder against any bytes cut into any pieces.
//
// Input: one byte N, then N bytes that give the piece sizes in turn (1 + byte % 97, reused
// cyclically; N = 0 feeds the rest as one piece), then the stream. Checks:
//  - pieces: the decoder hands on and logs exactly what the plain re-decode-everything rules
//    do, and keeps the same bytes;
//  - whole vs pieces: the same data lines and the same plain text, unless the pieces handed
//    on plain text that the whole body did not (a body that starts as plain text in its
//    first pieces and shows a line break only later cannot be taken back);
//  - every data line parses to what QJsonDocument alone makes of it.

#include "FuzzCheck.h"
#include "ReferenceEventParser.h"
#include "ReferenceStreamDecoder.h"
#include "StreamRecorder.h"
#include "chat/SSEEvent.h"
#include "chat/StreamDecoder.h"

#include <QByteArray>
#include <QList>

namespace {

using fuzzcheck::require;

QList<QByteArray> cut(const QByteArray& stream, const QByteArray& sizes) {
    if (sizes.isEmpty())
        return {stream};
    QList<QByteArray> pieces;
    qsizetype next = 0;
    for (qsizetype at = 0; at < stream.size(); ++next) {
        const qsizetype size = 1 + uchar(sizes[next % sizes.size()]) % 97;
        pieces << stream.mid(at, size);
        at += size;
    }
    return pieces;
}

struct Run {
    QStringList events;
    QByteArray buffered;
};

Run feed(const QList<QByteArray>& pieces) {
    chat::StreamDecoder decoder;
    testsupport::StreamRecorder recorder;
    for (const QByteArray& piece : pieces)
        decoder.feed(piece, recorder);
    return {recorder.events, decoder.buffered()};
}

QStringList only(const QStringList& events, const QString& kind) {
    QStringList picked;
    for (const QString& event : events)
        if (event.startsWith(kind))
            picked << event.mid(kind.size());
    return picked;
}

void checkParse(const QString& line) {
    const testsupport::ReferenceEvent expected = testsupport::referenceParse(line);
    QStringList logs;
    std::optional<chat::SSEEvent> event;
    {
        testsupport::StreamRecorder capture;
        event = chat::SSEEvent::parse(line);
        logs = capture.events;
    }
    require(event.has_value() == expected.name.has_value(), "parse gives an event or not");
    require(logs.size() == (expected.readerError ? 1 : 0), "parse error logged");
    if (event) {
        require(event->type() == chat::sseEventTypeForWireName(expected.name->toUtf8()), "kind");
        require(event->value() == std::optional<QJsonValue>(expected.value), "value");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype sizeCount = qMin<qsizetype>(uchar(input[0]), input.size() - 1);
    const QByteArray sizes = input.mid(1, sizeCount);
    const QByteArray stream = input.mid(1 + sizeCount);
    const QList<QByteArray> pieces = cut(stream, sizes);

    const Run inPieces = feed(pieces);
    testsupport::ReferenceStreamDecoder reference;
    for (const QByteArray& piece : pieces)
        reference.feed(piece);
    require(inPieces.events == reference.events, "pieces: same as the plain rules");
    require(inPieces.buffered == reference.buffered(), "pieces: same bytes kept");

    const Run whole = feed({stream});
    const QStringList wholeText = only(whole.events, "text:");
    const QStringList piecesText = only(inPieces.events, "text:");
    if (piecesText.isEmpty() || !wholeText.isEmpty()) {
        require(only(inPieces.events, "line:") == only(whole.events, "line:"), "whole: lines");
        require(piecesText.join(QString()) == wholeText.join(QString()), "whole: plain text");
    }

    for (const QString& line : only(inPieces.events, "line:"))
        checkParse(line);
    return 0;
}
