// SPDX-License-Identifier: GPL-3.0-or-later
// The installed Piper voice says an English sentence: a 16-bit WAV file of about as long as
// the sentence takes to say, not silence.
#include "Loudness.h"
#include "ServiceOptions.h"
#include "engine/LocalEngine.h"
#include "engine/VoiceEngine.h"

#include <QBuffer>
#include <QTest>

#include "speech/WavHeader.h"

// Has the local voice speak one fixed sentence and checks the sound it returns, or skips the test
// where no voice is installed. The header read from the WAV bytes gives the format, offset and
// size from which both the length and the loud part are worked out, so the header checks must come
// first.
class ServiceVoiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saysAnEnglishSentence() {
        service::VoiceEngine voice(service::localVoiceConfig({}));
        if (!voice.installed())
            QSKIP("the Piper voice is not installed (scripts/setup-engine.sh puts it there)");
        const service::SpokenAudio audio = voice.speak("The capital of France is Paris.");
        QVERIFY2(audio.ok(), qPrintable(audio.error));
        // QBuffer takes only a non-const pointer; opened for reading, it leaves the bytes as they
        // are.
        QBuffer buffer(const_cast<QByteArray*>(&audio.wav));
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const auto read = speech::WavHeader::read(buffer, "the voice's sound");
        QVERIFY(std::holds_alternative<speech::WavHeader>(read));
        const speech::WavHeader header = std::get<speech::WavHeader>(read);
        QCOMPARE(header.format.sample, speech::PcmFormat::Sample::Int16);
        QCOMPARE(header.format.channels, 1);
        // Bytes to frames to seconds: 88200 bytes at 2 bytes per frame and 22050 frames per second
        // make 2.0.
        const double seconds =
            double(header.dataSize) / header.format.bytesPerFrame() / header.format.sampleRate;
        QVERIFY2(seconds > 1.0 && seconds < 6.0, qPrintable(QString::number(seconds)));
        // Starts at the data offset so that header bytes are not measured as sound.
        const double loud = testsupport::loudSeconds(
            audio.wav.mid(header.dataOffset, header.dataSize), header.format.sampleRate);
        QVERIFY2(loud > 0.3, qPrintable(QString::number(loud)));
    }
};

QTEST_GUILESS_MAIN(ServiceVoiceTest)
#include "tst_service_voice.moc"
