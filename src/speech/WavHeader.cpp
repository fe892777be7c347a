// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/WavHeader.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <optional>

namespace speech {

namespace {

// Finds the sample layout and the place of the audio in a RIFF/WAVE file by walking its chunks.
// read() checks the outer header, steps through the chunks until it has a 'fmt ' and a 'data' one,
// then decodes the format fields and checks them against each other. The first check that fails
// ends the read with a message in place of a WavHeader.
constexpr quint16 kFormatPcm = 0x0001;
constexpr quint16 kFormatFloat = 0x0003;
constexpr quint16 kFormatExtensible = 0xFFFE;
// Below this no recording carries speech, and raising it to 16 kHz would multiply every
// piece read by more than 16.
constexpr quint32 kLowestRate = 1000;
// The part of KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT after the format tag they carry.
constexpr char kSubformatTail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";

// The size is the declared one, without the 8-byte head or the padding byte.
struct Chunk {
    QByteArray id;
    qint64 offset = 0; // of its body
    qint64 size = 0;
};

// The id comes straight from the file, so one with unprintable bytes is kept out of the message.
QString chunkName(const QByteArray& id) {
    const bool printable =
        std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    return printable ? QStringLiteral("the '%1' chunk").arg(QString::fromLatin1(id))
                     : QStringLiteral("a chunk");
}

// Pairs outside this list, such as 24-bit PCM or 64-bit float, give nothing, and read() reports
// them as unsupported.
std::optional<PcmFormat::Sample> sampleOf(quint16 tag, quint16 bits) {
    if (tag == kFormatPcm && bits == 8)
        return PcmFormat::Sample::UInt8;
    if (tag == kFormatPcm && bits == 16)
        return PcmFormat::Sample::Int16;
    if (tag == kFormatPcm && bits == 32)
        return PcmFormat::Sample::Int32;
    if (tag == kFormatFloat && bits == 32)
        return PcmFormat::Sample::Float;
    return std::nullopt;
}

} // namespace

std::variant<WavHeader, QString> WavHeader::read(QIODevice& device, const QString& name) {
    const auto damaged = [&](const QString& detail) {
        return QStringLiteral("%1 has a damaged WAV header: %2").arg(name, detail);
    };
    const qint64 fileSize = device.size();
    const QByteArray riff = device.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return riff.startsWith("RIFF") && riff.size() < 12
                   ? damaged(QStringLiteral("it ends inside the RIFF header"))
                   : QStringLiteral("%1 is not a WAV recording").arg(name);
    // The RIFF size leaves out its own 8-byte head: a declared 1036 ends at byte 1044. The sum is
    // made in 64 bits, so the largest 32-bit size cannot wrap.
    const qint64 riffEnd = 8 + qint64(qFromLittleEndian<quint32>(riff.constData() + 4));
    if (riffEnd > fileSize)
        return damaged(QStringLiteral("the RIFF chunk runs past the end of the file"));

    std::optional<Chunk> format;
    std::optional<Chunk> data;
    // The walk stops once both chunks are found, so later ones are not checked. Each round moves
    // at least 8 bytes on, even past an empty chunk, so it must end. A 5-byte chunk at 12 has its
    // body at 20 and its successor at 26.
    for (qint64 offset = 12; offset + 8 <= riffEnd && !(format && data);) {
        if (!device.seek(offset))
            return damaged(QStringLiteral("it cannot be read past byte %1").arg(offset));
        const QByteArray head = device.read(8);
        if (head.size() < 8)
            return damaged(QStringLiteral("it cannot be read past byte %1").arg(offset));
        Chunk chunk{head.first(4), offset + 8, qint64(qFromLittleEndian<quint32>(head.data() + 4))};
        if (chunk.offset + chunk.size > riffEnd)
            return damaged(chunkName(chunk.id) + QStringLiteral(" runs past the end of the file"));
        // The first chunk of each kind counts; a repeated one is stepped over.
        if (chunk.id == "fmt " && !format)
            format = chunk;
        else if (chunk.id == "data" && !data)
            data = chunk;
        // Chunks are padded to an even length.
        offset = chunk.offset + chunk.size + (chunk.size & 1);
    }
    if (!format)
        return damaged(QStringLiteral("it has no 'fmt ' chunk"));
    if (!data)
        return damaged(QStringLiteral("it has no 'data' chunk"));
    // The fields common to all formats take 16 bytes, up to the bit depth at offset 14.
    if (format->size < 16)
        return damaged(QStringLiteral("its 'fmt ' chunk is too short"));

    device.seek(format->offset);
    // Nothing past byte 40 is used, so a chunk that declares a huge size is not loaded whole.
    const QByteArray fmt = device.read(std::min<qint64>(format->size, 40));
    if (fmt.size() < 16)
        return damaged(QStringLiteral("its 'fmt ' chunk cannot be read"));
    quint16 tag = qFromLittleEndian<quint16>(fmt.constData());
    const quint16 channels = qFromLittleEndian<quint16>(fmt.constData() + 2);
    const quint32 rate = qFromLittleEndian<quint32>(fmt.constData() + 4);
    const quint16 blockAlign = qFromLittleEndian<quint16>(fmt.constData() + 12);
    const quint16 bits = qFromLittleEndian<quint16>(fmt.constData() + 14);
    if (tag == kFormatExtensible) {
        // The extension's own size must be at least 22, which takes it from byte 18 to byte 40,
        // where the subformat ends.
        if (fmt.size() < 40 || qFromLittleEndian<quint16>(fmt.constData() + 16) < 22)
            return damaged(QStringLiteral("its extensible 'fmt ' chunk is too short"));
        const QByteArray subformat = fmt.sliced(24, 16);
        // The length is passed explicitly because the tail begins with zero bytes, which would end
        // a C string at once; the subtraction drops the terminator.
        if (subformat.sliced(2) != QByteArray(kSubformatTail, sizeof kSubformatTail - 1))
            return damaged(QStringLiteral("its extensible 'fmt ' chunk names an unknown format"));
        // With the real tag in place, the checks below treat the plain and extensible layouts
        // alike.
        tag = qFromLittleEndian<quint16>(subformat.constData());
    }
    if (tag != kFormatPcm && tag != kFormatFloat)
        return QStringLiteral("%1 is in WAV format 0x%2, not PCM; only uncompressed recordings "
                              "can be read")
            .arg(name)
            .arg(tag, 4, 16, QLatin1Char('0'));
    if (channels == 0)
        return damaged(QStringLiteral("it declares zero channels"));
    // The upper limit keeps the cast to int below from turning the rate negative.
    if (rate < kLowestRate || rate > quint32(std::numeric_limits<int>::max()))
        return damaged(QStringLiteral("it declares a sample rate of %1 Hz").arg(rate));
    // A depth such as 12 is called damage here, while 24 passes and is refused below as
    // unsupported.
    if (bits == 0 || bits % 8 != 0)
        return damaged(QStringLiteral("it declares %1-bit samples").arg(bits));
    const std::optional<PcmFormat::Sample> sample = sampleOf(tag, bits);
    if (!sample)
        return QStringLiteral("%1 has %2-bit %3 samples; only 8-, 16- and 32-bit PCM and 32-bit "
                              "float recordings can be read")
            .arg(name)
            .arg(bits)
            .arg(tag == kFormatFloat ? QStringLiteral("float") : QStringLiteral("PCM"));

    WavHeader header{PcmFormat{*sample, channels, int(rate)}, data->offset, data->size};
    // The block size is redundant and must agree: 16-bit stereo needs 4 bytes.
    if (blockAlign != header.format.bytesPerFrame())
        return damaged(QStringLiteral("its block size of %1 bytes does not fit %2 channels of "
                                      "%3-bit samples")
                           .arg(blockAlign)
                           .arg(channels)
                           .arg(bits));
    // Less than one whole frame counts as empty.
    if (header.dataSize < blockAlign)
        return QStringLiteral("%1 holds no audio").arg(name);
    return header;
}

} // namespace speech
