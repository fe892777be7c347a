// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/RecordingBody.h"

#include "ServiceContext.h"

#include "speech/WavHeader.h"

#include <QBuffer>

namespace service {

// Checks format, whole samples, length and emptiness in that order, and the first failure decides
// the status. Refusals carry no samples.
RecordingBody readRecordingBody(const QByteArray& body) {
    QByteArray copy = body; // QBuffer wants a non-const array; this one shares the bytes
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    const auto header = speech::WavHeader::read(device, "the recording");
    // The reader yields either a header or the text of its problem, which is passed to the client
    // as it is.
    if (const QString* problem = std::get_if<QString>(&header))
        return {{}, 400, *problem};
    const speech::WavHeader& wav = std::get<speech::WavHeader>(header);
    if (wav.format.sample != speech::PcmFormat::Sample::Int16 || wav.format.channels != 1 ||
        wav.format.sampleRate != 16000)
        return {{}, 400, "the recording must be 16 kHz mono 16-bit PCM"};
    if (wav.dataSize % 2 != 0)
        return {{}, 400, "the recording ends inside a sample"};
    // One second takes 16000 samples of 2 bytes, 32000 bytes; a recording of exactly the limit is
    // accepted.
    if (std::size_t(wav.dataSize) > maxRecordingSeconds * 16000 * 2)
        return {
            {}, 413, QString("the recording is longer than %1 seconds").arg(maxRecordingSeconds)};
    if (wav.dataSize == 0)
        return {{}, 400, "the recording holds no audio"};
    // Cuts out the audio without the header or other chunks, so milliseconds() can count 32 bytes
    // each: 64000 bytes are 2000 ms.
    return {body.mid(wav.dataOffset, wav.dataSize), 200, {}};
}

} // namespace service
