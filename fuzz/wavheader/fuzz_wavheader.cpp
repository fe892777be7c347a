// SPDX-License-Identifier: GPL-3.0-or-later
// The WAV header reader against any file, and the converter over the audio it points to.
//
// Input: the whole file. Checks, when the header is taken:
//  - the format is valid and the data lies within the file, holding at least one frame;
//  - the data converts to whole 16-bit samples, exactly as many as its rate ratio gives
//    (going down, one per full output span; going up, the first frame and then one per
//    output step up to the last frame), and never more than 16 per frame in, since the
//    source converts 64 KiB at a time and must stay small;
//  - the data cut in three (where depends on its size) converts to the same samples as in one
//  piece.

#include "FuzzCheck.h"
#include "speech/AudioSource.h"
#include "speech/PcmConverter.h"
#include "speech/WavHeader.h"

#include <QBuffer>

using fuzzcheck::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer device(&file);
    device.open(QIODevice::ReadOnly);
    const auto read = speech::WavHeader::read(device, QStringLiteral("fuzz.wav"));
    const auto* header = std::get_if<speech::WavHeader>(&read);
    if (!header) {
        require(!std::get<QString>(read).isEmpty(), "a refused file has a reason");
        return 0;
    }

    const speech::PcmFormat& format = header->format;
    require(format.isValid(), "the format is valid");
    require(header->dataOffset >= 20 && header->dataSize >= 0 &&
                header->dataOffset + header->dataSize <= file.size(),
            "the data lies within the file");
    require(header->dataSize >= format.bytesPerFrame(), "the data holds a frame");

    const QByteArrayView audio = QByteArrayView(file).sliced(header->dataOffset, header->dataSize);
    const QByteArray whole = speech::PcmConverter(format).convert(audio);
    require(whole.size() % qsizetype(sizeof(qint16)) == 0, "whole 16-bit samples");
    const qint64 frames = audio.size() / format.bytesPerFrame();
    const qint64 samples = whole.size() / qsizetype(sizeof(qint16));
    const qint64 expected = format.sampleRate > speech::kSampleRate
                                ? frames * speech::kSampleRate / format.sampleRate
                                : (frames - 1) * speech::kSampleRate / format.sampleRate + 1;
    require(samples == expected, "as many samples as the rate ratio gives");
    require(samples <= 16 * frames, "at most 16 samples per frame in");

    const qsizetype first = audio.size() / 3;
    const qsizetype second = first + (audio.size() - first) / 2;
    speech::PcmConverter pieces(format);
    const QByteArray cut = pieces.convert(audio.first(first)) +
                           pieces.convert(audio.sliced(first, second - first)) +
                           pieces.convert(audio.sliced(second));
    require(cut == whole, "cut in three: the same samples");
    return 0;
}
