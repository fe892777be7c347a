// SPDX-License-Identifier: GPL-3.0-or-later
// Converting device and file PCM to the recogniser's 16 kHz mono signed 16-bit samples.
#include "SineWave.h"
#include "speech/PcmConverter.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

using speech::PcmConverter;
using speech::PcmFormat;
using Sample = PcmFormat::Sample;

namespace {

// Copies each value in the host's own byte order, two bytes apiece. convertsSamples uses it both
// for 16-bit input and for the output it expects.
QByteArray samples(std::initializer_list<qint16> values) {
    QByteArray bytes;
    for (qint16 value : values)
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    return bytes;
}

// Shifts out the lowest byte first, so the result does not depend on the host's byte order.
// 0x12340000 at width 4 becomes 00 00 34 12. A width above 4 would shift a 32-bit word by its full
// size or more, which is undefined.
QByteArray littleEndian(std::initializer_list<quint32> words, int width) {
    QByteArray bytes;
    for (quint32 word : words)
        for (int byte = 0; byte < width; ++byte)
            bytes.append(char(word >> (8 * byte)));
    return bytes;
}

// Goes through the bit pattern, not a numeric conversion, so infinities and NaN reach the
// converter unchanged.
QByteArray floats(std::initializer_list<float> values) {
    QByteArray bytes;
    for (float value : values) {
        char le[4];
        qToLittleEndian(std::bit_cast<quint32>(value), le);
        bytes.append(le, 4);
    }
    return bytes;
}

} // namespace

// Qt Test runs each slot once per row of the _data slot with the same name. Every test builds its
// own converter, so no half-read frame or resampling position passes from one row to the next.
class TestPcmConverter : public QObject {
    Q_OBJECT
private slots:
    void sineKeepsPitchAndLevel_data() {
        QTest::addColumn<PcmFormat>("format");
        QTest::addColumn<int>("loudChannels");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("level"); // the expected amplitude after mixing down
        QTest::newRow("48 kHz stereo float")
            << PcmFormat{Sample::Float, 2, 48000} << 2 << 1000.0 << 0.5;
        QTest::newRow("44.1 kHz stereo 16-bit")
            << PcmFormat{Sample::Int16, 2, 44100} << 2 << 440.0 << 0.8;
        QTest::newRow("44.1 kHz stereo, one side silent")
            << PcmFormat{Sample::Int16, 2, 44100} << 1 << 440.0 << 0.4;
        QTest::newRow("16 kHz mono 16-bit, unchanged")
            << PcmFormat{Sample::Int16, 1, 16000} << 1 << 1000.0 << 0.7;
        QTest::newRow("8 kHz mono 8-bit, up")
            << PcmFormat{Sample::UInt8, 1, 8000} << 1 << 300.0 << 0.6;
        QTest::newRow("11.025 kHz stereo float, up")
            << PcmFormat{Sample::Float, 2, 11025} << 2 << 500.0 << 0.5;
        QTest::newRow("22.05 kHz mono 32-bit")
            << PcmFormat{Sample::Int32, 1, 22050} << 1 << 700.0 << 0.3;
        QTest::newRow("96 kHz six channels 32-bit")
            << PcmFormat{Sample::Int32, 6, 96000} << 6 << 1500.0 << 0.25;
    }
    void sineKeepsPitchAndLevel() {
        QFETCH(PcmFormat, format);
        QFETCH(int, loudChannels);
        QFETCH(double, frequency);
        QFETCH(double, level);
        // The mix is an average over all channels, so the loud ones must make up for the silent
        // ones. With one loud side of two and level 0.4 the tone is encoded at 0.4 * 2 / 1 = 0.8,
        // and (0.8 + 0) / 2 gives 0.4 again.
        const double amplitude = level * format.channels / loudChannels;
        const QByteArray out = PcmConverter(format).convert(
            testsignal::encodeSine(format, frequency, amplitude, 1.0, loudChannels));
        // Two bytes make one sample, so one second of input should give about 16000. The slack of
        // two covers the ends, where an output sample may lack the input it needs.
        QVERIFY2(std::abs(out.size() / 2 - speech::kSampleRate) <= 2,
                 qPrintable(QString::number(out.size() / 2)));
        const testsignal::SineFit fit = testsignal::fitSine(out, frequency);
        // The fit is made at the input's frequency, so a shifted pitch shows up as a wrong
        // amplitude or a large residual. At level 0.5 the amplitude must lie within 0.485 to 0.515
        // and the residual below 0.01.
        QVERIFY2(
            std::abs(fit.amplitude - level) < 0.03 * level && fit.residual < 0.02 * level,
            qPrintable(
                QStringLiteral("amplitude %1, residual %2").arg(fit.amplitude).arg(fit.residual)));
    }

    void toneAboveEightKilohertzFoldsBackWeakened() {
        // Plain decimation would fold 12 kHz back to 4 kHz at full strength.
        const PcmFormat format{Sample::Float, 2, 48000};
        const QByteArray out =
            PcmConverter(format).convert(testsignal::encodeSine(format, 12000, 0.5, 1.0, 2));
        // 12 kHz sampled at 16 kHz appears at 16 - 12 = 4 kHz. Averaging three samples that are a
        // quarter period apart leaves a third of the tone, about 0.167 of the 0.5 put in, just
        // under the limit of 0.175.
        const testsignal::SineFit folded = testsignal::fitSine(out, 4000);
        QVERIFY2(folded.amplitude < 0.35 * 0.5, qPrintable(QString::number(folded.amplitude)));
    }

    void piecesGiveTheSameOutput_data() {
        QTest::addColumn<PcmFormat>("format");
        QTest::newRow("16 kHz mono 16-bit") << PcmFormat{Sample::Int16, 1, 16000};
        QTest::newRow("44.1 kHz stereo 16-bit") << PcmFormat{Sample::Int16, 2, 44100};
        QTest::newRow("48 kHz stereo float") << PcmFormat{Sample::Float, 2, 48000};
        QTest::newRow("8 kHz mono 8-bit") << PcmFormat{Sample::UInt8, 1, 8000};
        QTest::newRow("22.05 kHz three channels 32-bit") << PcmFormat{Sample::Int32, 3, 22050};
        QTest::newRow("11.025 kHz stereo float") << PcmFormat{Sample::Float, 2, 11025};
    }
    void piecesGiveTheSameOutput() {
        QFETCH(PcmFormat, format);
        QByteArray input = testsignal::encodeSine(format, 440, 0.6, 0.5, format.channels);
        // Noise on top, so every sample differs and a lost or repeated one shows.
        QRandomGenerator noise(7);
        // Changes at most the low three bits of each sample's first byte, the least significant
        // one in little-endian data, so the noise stays small and floats stay finite.
        for (qsizetype i = 0; i < input.size(); i += format.bytesPerSample())
            input[i] = char(input[i] ^ char(noise.bounded(8)));
        const QByteArray whole = PcmConverter(format).convert(input);

        // Fixed seeds make a failing cut come back on the next run.
        QRandomGenerator cuts(11);
        for (int round = 0; round < 5; ++round) {
            // One converter takes all pieces of a round, so it has to carry unfinished frames and
            // its resampling position from call to call.
            PcmConverter converter(format);
            QByteArray pieced;
            for (qsizetype at = 0; at < input.size();) {
                // For a 4-byte frame this draws 0 to 16 bytes: empty pieces, cuts inside a sample
                // and pieces of several frames all occur. The minimum keeps the slice within the
                // input.
                const qsizetype size = std::min<qsizetype>(
                    cuts.bounded(3 * format.bytesPerFrame() + 5), input.size() - at);
                pieced += converter.convert(QByteArrayView(input).sliced(at, size));
                at += size;
            }
            QCOMPARE(pieced.size(), whole.size());
            QVERIFY(pieced == whole);
        }
    }

    void convertsSamples_data() {
        QTest::addColumn<PcmFormat>("format");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        const PcmFormat u8{Sample::UInt8, 1, 16000};
        const PcmFormat s16{Sample::Int16, 1, 16000};
        const PcmFormat f32{Sample::Float, 1, 16000};
        QTest::newRow("8-bit silence is zero")
            << u8 << QByteArray(4, char(0x80)) << samples({0, 0, 0, 0});
        // (0 - 128) * 256 = -32768 and (255 - 128) * 256 = 32512, so 8-bit input never reaches
        // 32767. The explicit length is needed because the data starts with a zero byte.
        QTest::newRow("8-bit extremes")
            << u8 << QByteArray("\x00\xff", 2) << samples({-32768, 32512});
        QTest::newRow("16-bit is read little-endian")
            << s16 << QByteArray("\x34\x12\xfe\xff", 4) << samples({0x1234, -2});
        QTest::newRow("32-bit keeps its top half")
            << PcmFormat{Sample::Int32, 1, 16000} << littleEndian({0x12340000, 0xfffe0000}, 4)
            << samples({0x1234, -2});
        QTest::newRow("float full scale")
            << f32 << floats({0.5f, -1.0f, 0.0f}) << samples({16384, -32768, 0});
        // 1.0 * 32768 is one more than a signed 16-bit sample can hold, so even exact full scale
        // has to clip.
        QTest::newRow("float beyond full scale clips")
            << f32 << floats({1.5f, -2.0f, 1.0f}) << samples({32767, -32768, 32767});
        // Casting NaN or an out-of-range float to an integer is undefined in C++, so these values
        // must be dealt with before the cast.
        QTest::newRow("float infinities clip and NaN is silence")
            << f32
            << floats({std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN()})
            << samples({32767, -32768, 0});
        // 32767 + 32767 does not fit in 16 bits, so the second frame shows that the sum is kept in
        // a wider type.
        QTest::newRow("stereo is averaged")
            << PcmFormat{Sample::Int16, 2, 16000} << samples({1000, -3000, 32767, 32767})
            << samples({-1000, 32767});
        // Midpoints go between neighbours: (0 + 1000) / 2 = 500 and (1000 + 3000) / 2 = 2000.
        // Nothing follows 3000, because its midpoint needs the next input sample.
        QTest::newRow("8 kHz is interpolated up")
            << PcmFormat{Sample::Int16, 1, 8000} << samples({0, 1000, 3000})
            << samples({0, 500, 1000, 2000, 3000});
        // Three samples make one: (3 + 6 + 9) / 3 = 6 and (30 + 60 + 90) / 3 = 60. The last 1
        // starts a group that is not complete, so it gives no output yet.
        QTest::newRow("48 kHz is averaged down")
            << PcmFormat{Sample::Int16, 1, 48000} << samples({3, 6, 9, 30, 60, 90, 1})
            << samples({6, 60});
        // (100 + 300) / 2 = 200. The 5 is only the left half of a frame and must not come out
        // alone.
        QTest::newRow("an unfinished frame waits")
            << PcmFormat{Sample::Int16, 2, 16000} << samples({100, 300, 5}) << samples({200});
    }
    void convertsSamples() {
        QFETCH(PcmFormat, format);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(PcmConverter(format).convert(input), expected);
    }
};

QTEST_GUILESS_MAIN(TestPcmConverter)
#include "tst_pcmconverter.moc"
