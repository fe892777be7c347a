// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of the model server's completion stream against any bytes. Input: one byte for
// the piece size (1 + byte % 64), then the body. The body read in those pieces gives the same
// deltas as the body read whole.

#include "FuzzCheck.h"
#include "responders/CompletionStream.h"

using fuzzcheck::require;

namespace {

struct Reading {
    QList<service::CompletionDelta> deltas;
    bool sawData = false;
};

Reading read(const QByteArray& body, qsizetype pieceSize) {
    service::CompletionStream stream;
    Reading reading;
    for (qsizetype at = 0; at < body.size(); at += pieceSize)
        reading.deltas +=
            stream.feed(QByteArrayView(body).sliced(at, qMin(pieceSize, body.size() - at)));
    reading.deltas += stream.finish();
    reading.sawData = stream.sawData();
    return reading;
}

bool same(const service::CompletionDelta& a, const service::CompletionDelta& b) {
    return a.content == b.content && a.reasoning == b.reasoning &&
           a.finishReason == b.finishReason && a.error == b.error;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    const Reading whole = read(body, qMax<qsizetype>(1, body.size()));
    const Reading pieces = read(body, 1 + data[0] % 64);
    require(whole.sawData == pieces.sawData, "pieces: same data lines seen");
    require(whole.deltas.size() == pieces.deltas.size(), "pieces: same number of deltas");
    for (qsizetype i = 0; i < whole.deltas.size(); ++i)
        require(same(whole.deltas[i], pieces.deltas[i]), "pieces: same deltas");
    return 0;
}
