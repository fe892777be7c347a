// SPDX-License-Identifier: GPL-3.0-or-later
// The phone link's line reader and frame decoders against any bytes cut into any pieces.
//
// Input: one byte N, then N bytes that give the piece sizes in turn (below 0xF0: 1 + byte % 97;
// from 0xF0: (byte - 0xEF) * 4 KiB; reused cyclically; N = 0 feeds the rest as one piece),
// then one byte F: the stream starts with F * 300 blanks (so lines reach the 64 KiB limit),
// then the stream. Checks:
//  - split anywhere: the same lines, the same decoded frames and the same overflow verdict
//    as the whole stream read at once; no line is longer than the limit;
//  - a frame read, encoded again, is one line that decodes to the same frame (inbound frames
//    and replies alike).

#include "FuzzCheck.h"
#include "phonelink/PhoneLinkFrame.h"

#include <QList>

using fuzzcheck::require;
namespace frame = phonelink::phoneframe;

namespace {

// More pieces than this only slow the run down: the rest goes in as one.
constexpr qsizetype maxPieces = 4000;

QList<QByteArray> cut(const QByteArray& stream, const QByteArray& sizes) {
    if (sizes.isEmpty())
        return {stream};
    QList<QByteArray> pieces;
    qsizetype at = 0;
    for (qsizetype next = 0; at < stream.size() && pieces.size() < maxPieces; ++next) {
        const uchar b = uchar(sizes[next % sizes.size()]);
        const qsizetype size = b < 0xF0 ? 1 + b % 97 : (b - 0xEF) * 4096;
        pieces << stream.mid(at, size);
        at += size;
    }
    if (at < stream.size())
        pieces << stream.mid(at);
    return pieces;
}

struct Read {
    QList<QByteArray> lines;
    bool overflowed = false;
};

Read read(const QList<QByteArray>& pieces) {
    frame::LineReader reader;
    Read result;
    for (const QByteArray& piece : pieces) {
        reader.append(piece);
        while (std::optional<QByteArray> line = reader.next())
            result.lines << *line;
    }
    result.overflowed = reader.overflowed();
    return result;
}

bool same(const std::optional<frame::Inbound>& a, const std::optional<frame::Inbound>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->channel == b->channel && a->payload == b->payload && a->replyId == b->replyId);
}

bool same(const std::optional<frame::Reply>& a, const std::optional<frame::Reply>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->replyTo == b->replyTo && a->payload == b->payload);
}

QByteArray oneLine(const QByteArray& encoded) {
    require(encoded.endsWith('\n') && encoded.count('\n') == 1, "a frame encodes to one line");
    return encoded.chopped(1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (input.isEmpty())
        return 0;
    const qsizetype sizeCount = qMin<qsizetype>(uchar(input[0]), input.size() - 1);
    const QByteArray sizes = input.mid(1, sizeCount);
    const qsizetype fillerAt = 1 + sizeCount;
    const qsizetype filler = fillerAt < input.size() ? uchar(input[fillerAt]) * 300 : 0;
    const QByteArray stream = QByteArray(filler, ' ') + input.mid(fillerAt + 1);

    const Read whole = read({stream});
    const Read inPieces = read(cut(stream, sizes));
    require(inPieces.lines == whole.lines, "split anywhere: the same lines");
    require(inPieces.overflowed == whole.overflowed, "split anywhere: the same overflow verdict");

    for (qsizetype i = 0; i < whole.lines.size(); ++i) {
        const QByteArray& line = whole.lines[i];
        require(line.size() <= frame::maxFrameBytes && !line.contains('\n'),
                "a line is within the limit and has no line feed");
        const std::optional<frame::Inbound> inbound = frame::decodeInbound(line);
        require(same(frame::decodeInbound(inPieces.lines[i]), inbound),
                "split anywhere: the same inbound frame");
        if (inbound) {
            require(!inbound->replyId || inbound->channel == frame::Channel::Message,
                    "only a message asks for a reply");
            require(same(frame::decodeInbound(oneLine(frame::encode(*inbound))), inbound),
                    "an inbound frame encoded again decodes the same");
        }
        const std::optional<frame::Reply> reply = frame::decodeReply(line);
        if (reply)
            require(same(frame::decodeReply(oneLine(frame::encode(*reply))), reply),
                    "a reply encoded again decodes the same");
    }
    return 0;
}
