// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings spoken through the same path as the microphone: what arrives, in what pieces,
// and the one line a person reads when a file cannot be used.
#include "SineWave.h"
#include "speech/AudioFileSource.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using speech::AudioFileSource;
using speech::PcmFormat;
using Sample = PcmFormat::Sample;

namespace {

// The tests that play goforward.raw or a card read installed recordings from this folder, so they
// cannot pass on a machine without them.
const QString kTestData = QStringLiteral("/usr/share/pocketsphinx/test/data/");
// 1600 samples of 2 bytes each at 16 kHz.
constexpr qsizetype kPieceBytes = 3200; // 100 ms

// Shifts the value instead of copying its memory, so the low byte comes first on a host of either
// byte order: 0x0055 becomes 55 00. The length is passed because either byte may be zero.
QByteArray le16(quint16 value) {
    const char bytes[] = {char(value), char(value >> 8)};
    return QByteArray(bytes, 2);
}

QByteArray le32(quint32 value) {
    return le16(quint16(value)) + le16(quint16(value >> 16));
}

// A negative `declared` writes the true size of `body`; another value writes a size that lies
// about it. It is 64 bits wide so that 0xFFFFFFF0 stays positive and distinct from -1. An odd body
// gets a padding byte that the size does not count: the 9 bytes of "INFOjunk!" declare 9 but take
// 8 + 9 + 1 = 18 in the file.
QByteArray chunk(const QByteArray& id, const QByteArray& body, qint64 declared = -1) {
    return id + le32(quint32(declared < 0 ? body.size() : declared)) + body +
           (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// The block size follows from the other fields unless given: 2 channels of 16 bits make 4 bytes.
// It has to be given where the division would yield 0, as for 4-bit mono (1 * 4 / 8), or where the
// header is meant to contradict itself.
QByteArray fmtBody(quint16 tag, quint16 channels, quint32 rate, quint16 bits, int blockAlign = -1) {
    const quint16 align = quint16(blockAlign < 0 ? channels * bits / 8 : blockAlign);
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

// Integer samples of every width share tag 1 and differ in the bit count alone; float has tag 3.
// The body is 16 bytes long.
QByteArray fmtBody(const PcmFormat& format) {
    const quint16 tag = format.sample == Sample::Float ? 3 : 1;
    return fmtBody(tag, quint16(format.channels), quint32(format.sampleRate),
                   quint16(8 * format.bytesPerSample()));
}

// WAVE_FORMAT_EXTENSIBLE around `subformat` (1 PCM, 3 float).
QByteArray extensibleFmtBody(const PcmFormat& format, quint16 subformat) {
    // Keeps the plain fields but swaps the 2-byte tag for the extensible one. 22 counts what
    // follows it: 2 + 4 + 2 + 14 bytes, for a body of 40. The real tag moves to offset 24 and the
    // fixed tail starts at 26. The tail needs its explicit length because it contains zero bytes.
    const QByteArray plain = fmtBody(format);
    return le16(0xFFFE) + plain.mid(2) + le16(22) + le16(quint16(8 * format.bytesPerSample())) +
           le32(0) + le16(subformat) +
           QByteArray("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
}

QByteArray wave(const QByteArray& chunks) {
    // The RIFF size counts the 4 bytes of "WAVE" and the chunks, but not the 8 bytes before them.
    // It is taken from the bytes really present, so a chunk that lies about its size still sits in
    // a consistent RIFF chunk.
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

// A file that cannot be opened gives the same empty array as an empty one, so a caller that needs
// content has to check for it.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything one run of a source gave, in order.
struct Run {
    QList<QByteArray> pieces;
    QStringList failures;
    QList<speech::DictationProblem> problems;
    // A count rather than a flag, so that a repeated ending shows.
    int endings = 0;
    // Set by an ending and cleared by audio, so a piece that arrives after the ending leaves it
    // false.
    bool endedLast = false;
};

// Starts `source` and turns the event loop until it ends or fails.
Run play(AudioFileSource& source, bool* signalledInsideStart = nullptr) {
    Run run;
    QObject::connect(&source, &AudioFileSource::audio, [&](const QByteArray& samples) {
        run.pieces << samples;
        run.endedLast = false;
    });
    QObject::connect(&source, &AudioFileSource::ended, [&] {
        ++run.endings;
        run.endedLast = true;
    });
    QObject::connect(&source, &AudioFileSource::failed,
                     [&](const speech::DictationFailure& failure) {
                         run.failures << failure.detail;
                         run.problems << failure.problem;
                     });
    source.start();
    // Read before the event loop turns again, so it is true just when start() itself emitted
    // something.
    if (signalledInsideStart)
        *signalledInsideStart = !run.pieces.isEmpty() || run.endings || !run.failures.isEmpty();
    // What arrived by then is for the caller to judge.
    static_cast<void>(
        QTest::qWaitFor([&] { return run.endings > 0 || !run.failures.isEmpty(); }, 20000));
    // After 20 seconds without an ending or a failure the run is returned as it stands, with
    // `endings` at 0 and no failures, and the caller's comparisons fail on that.
    return run;
}

QByteArray joined(const QList<QByteArray>& pieces) {
    QByteArray all;
    for (const QByteArray& piece : pieces)
        all += piece;
    return all;
}

} // namespace

class TestAudioFileSource : public QObject {
    Q_OBJECT
private slots:
    // Runs before the data functions, which write their files into this folder; if it fails, Qt
    // Test runs none of the tests.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void givesTheRecordingsSamples_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("expected");
        // A .raw file has no header, so the expected audio is the whole file, byte for byte.
        const QByteArray goForward = readFile(kTestData + "goforward.raw");
        QVERIFY(!goForward.isEmpty());
        QTest::newRow("goforward.raw") << kTestData + "goforward.raw" << goForward;
        const QByteArray card = readFile(kTestData + "cards/001.wav");
        // 12 bytes of RIFF header and 24 of format chunk put the data chunk's name at 36 and its
        // samples at 44. With a longer header, mid(44) below would take header bytes for audio.
        QCOMPARE(card.mid(36, 4), "data"); // a plain 44-byte header
        QTest::newRow("cards/001.wav") << kTestData + "cards/001.wav" << card.mid(44);

        // 8000 whole samples and one stray byte. The stray byte must not be delivered, so the row
        // expects 16000 bytes.
        const QByteArray samples = goForward.first(16001);
        const PcmFormat mono{Sample::Int16, 1, speech::kSampleRate};
        // The 9-byte LIST chunk comes before the format, so a reader that forgets its padding byte
        // looks for the next chunk one byte too early. The chunk after the data must not be heard
        // as sound.
        QTest::newRow("extra chunks and an odd-sized data chunk")
            << write("chunks.wav", wave(chunk("LIST", "INFOjunk!") + chunk("fmt ", fmtBody(mono)) +
                                        chunk("data", samples) + chunk("id3 ", "tag")))
            << samples.first(16000);
        QTest::newRow("extensible PCM")
            << write("extensible.wav", wave(chunk("fmt ", extensibleFmtBody(mono, 1)) +
                                            chunk("data", samples.first(16000))))
            << samples.first(16000);
        // The extension decides that the file is headerless samples, whatever its case; taken for
        // a WAV, it would be refused.
        QTest::newRow("upper-case .RAW") << write("SHOUT.RAW", goForward) << goForward;
    }
    void givesTheRecordingsSamples() {
        QFETCH(QString, path);
        QFETCH(QByteArray, expected);
        AudioFileSource source(path, AudioFileSource::Pace::Immediate);
        // Starts as true so that the check below passes only if play() has really written to it.
        bool early = true;
        const Run run = play(source, &early);
        QVERIFY(!early);
        QCOMPARE(run.failures, QStringList());
        QCOMPARE(run.endings, 1);
        QVERIFY(run.endedLast);
        QVERIFY(joined(run.pieces) == expected);
        // Each piece but the last must be exactly 100 ms long; the 16000-byte rows, for example,
        // split into five full ones. The last may be shorter but not empty.
        for (qsizetype i = 0; i + 1 < run.pieces.size(); ++i)
            QCOMPARE(run.pieces[i].size(), kPieceBytes);
        QVERIFY(!run.pieces.last().isEmpty());
    }

    // Each row differs from 16 kHz mono 16-bit in at least its rate, and all but the first also in
    // sample type, so resampling, mixing down and sample conversion are tried together.
    void convertsOtherLayouts_data() {
        QTest::addColumn<PcmFormat>("format");
        QTest::addColumn<bool>("extensible");
        QTest::newRow("44.1 kHz stereo 16-bit") << PcmFormat{Sample::Int16, 2, 44100} << false;
        QTest::newRow("48 kHz mono float") << PcmFormat{Sample::Float, 1, 48000} << false;
        QTest::newRow("8 kHz mono 8-bit") << PcmFormat{Sample::UInt8, 1, 8000} << false;
        QTest::newRow("22.05 kHz stereo 32-bit") << PcmFormat{Sample::Int32, 2, 22050} << false;
        QTest::newRow("extensible 48 kHz stereo float")
            << PcmFormat{Sample::Float, 2, 48000} << true;
    }
    void convertsOtherLayouts() {
        QFETCH(PcmFormat, format);
        QFETCH(bool, extensible);
        const double seconds = 1.5;
        const QByteArray fmt =
            extensible ? extensibleFmtBody(format, format.sample == Sample::Float ? 3 : 1)
                       : fmtBody(format);
        // The tone of 500 Hz lies well below half of even the lowest rate here, 8 kHz, so each
        // layout can carry it.
        const QString path =
            write("layout.wav", wave(chunk("fmt ", fmt) +
                                     chunk("data", testsignal::encodeSine(format, 500, 0.5, seconds,
                                                                          format.channels))));
        AudioFileSource source(path, AudioFileSource::Pace::Immediate);
        const Run run = play(source);
        QCOMPARE(run.failures, QStringList());
        QCOMPARE(run.endings, 1);
        const QByteArray all = joined(run.pieces);
        // 1.5 s at 16 kHz is 24000 samples; the resampler may round the length to anything from
        // 23998 to 24002.
        QVERIFY2(std::abs(all.size() / 2 - seconds * speech::kSampleRate) <= 2,
                 qPrintable(QString::number(all.size() / 2)));
        // The length alone would not show a garbled signal. Fitting the same 500 Hz checks that
        // the pitch survived, the amplitude that the level did, and the residual that little else
        // was added.
        const testsignal::SineFit fit = testsignal::fitSine(all, 500);
        QVERIFY2(std::abs(fit.amplitude - 0.5) < 0.02 && fit.residual < 0.01,
                 qPrintable(QStringLiteral("%1 %2").arg(fit.amplitude).arg(fit.residual)));
    }

    void refusesWhatItCannotRead_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        const PcmFormat mono{Sample::Int16, 1, speech::kSampleRate};
        // One second of 16-bit mono audio at 16 kHz, not the second of something.
        const QByteArray second(32000, '\x01');
        // A valid format chunk, for the rows whose damage lies elsewhere.
        const QByteArray fmt = chunk("fmt ", fmtBody(mono));

        QTest::newRow("missing") << dir_.filePath("missing.wav")
                                 << "Cannot read missing.wav: No such file or directory";
        // The folder carries a .wav name so that the extension alone does not give it away.
        QDir(dir_.path()).mkdir("folder.wav");
        QTest::newRow("a folder") << dir_.filePath("folder.wav")
                                  << "Cannot read folder.wav: it is a folder";
        QTest::newRow("text named .wav")
            << write("notes.wav", "Remember to buy milk.\n") << "notes.wav is not a WAV recording";
        QTest::newRow("empty file") << write("empty.wav", "") << "empty.wav is not a WAV recording";
        QTest::newRow("RIFF of another kind")
            << write("movie.wav", "RIFF" + le32(4) + "AVI ") << "movie.wav is not a WAV recording";
        // The block size is given because 0 bits would make it 0. The refusal must name the format
        // tag, not the odd bit count.
        QTest::newRow("MP3 inside a WAV")
            << write("song.wav",
                     wave(chunk("fmt ", fmtBody(0x55, 2, 44100, 0, 1)) + chunk("data", second)))
            << "song.wav is in WAV format 0x0055, not PCM; only uncompressed recordings can be "
               "read";
        QTest::newRow("IMA ADPCM")
            << write("adpcm.wav",
                     wave(chunk("fmt ", fmtBody(0x11, 1, 16000, 4, 256)) + chunk("data", second)))
            << "adpcm.wav is in WAV format 0x0011, not PCM; only uncompressed recordings can be "
               "read";
        // The header is consistent, with a block size of 3 bytes, so this is reported as an
        // unsupported width and not as damage.
        QTest::newRow("24-bit PCM")
            << write("deep.wav",
                     wave(chunk("fmt ", fmtBody(1, 1, 48000, 24)) + chunk("data", second)))
            << "deep.wav has 24-bit PCM samples; only 8-, 16- and 32-bit PCM and 32-bit float "
               "recordings can be read";
        QTest::newRow("cut inside the RIFF header") << write("stub.wav", "RIFF" + le32(100))
                                                    << "stub.wav has a damaged WAV header: it ends "
                                                       "inside the RIFF header";
        // Byte 30 falls inside the format chunk, whose body starts at 20, yet the message blames
        // the RIFF chunk: its declared size is compared with the file before the chunks within it
        // are looked at.
        QTest::newRow("cut inside the format chunk")
            << write("cut.wav", wave(fmt + chunk("data", second)).first(30))
            << "cut.wav has a damaged WAV header: the RIFF chunk runs past the end of the file";
        // 6 bytes of body under a declared size of 16. The RIFF size is counted from the real
        // bytes, 4 + 8 + 6 = 18, so that check passes and the format chunk is the one to be
        // blamed.
        const QByteArray cut = wave(chunk("fmt ", fmtBody(mono).first(6), 16));
        QTest::newRow("format chunk longer than the file")
            << write("short.wav", cut)
            << "short.wav has a damaged WAV header: the 'fmt ' chunk runs past the end of the file";
        // The samples start at 44, and 44 + 0xFFFFFFF0 wraps round to 28 in 32 bits, which would
        // look like a chunk that fits. The bounds check has to hold for such sizes too.
        QTest::newRow("data chunk larger than the file")
            << write("huge.wav", wave(fmt + chunk("data", second, 0xFFFFFFF0)))
            << "huge.wav has a damaged WAV header: the 'data' chunk runs past the end of the file";
        // The chunk's size is honest, but 12 bytes end before the block size and the bit count.
        QTest::newRow("format chunk too short")
            << write("tiny.wav",
                     wave(chunk("fmt ", fmtBody(mono).first(12)) + chunk("data", second)))
            << "tiny.wav has a damaged WAV header: its 'fmt ' chunk is too short";
        QTest::newRow("no format chunk") << write("nofmt.wav", wave(chunk("data", second)))
                                         << "nofmt.wav has a damaged WAV header: it has no 'fmt ' "
                                            "chunk";
        QTest::newRow("no data chunk") << write("nodata.wav", wave(fmt))
                                       << "nodata.wav has a damaged WAV header: it has no "
                                          "'data' chunk";
        // The block size of 2 is given so that the channel count is the field at fault; computed,
        // it would be 0 as well.
        QTest::newRow("zero channels")
            << write("mute.wav",
                     wave(chunk("fmt ", fmtBody(1, 0, 16000, 16, 2)) + chunk("data", second)))
            << "mute.wav has a damaged WAV header: it declares zero channels";
        QTest::newRow("zero sample rate")
            << write("still.wav", wave(chunk("fmt ", fmtBody(1, 1, 0, 16)) + chunk("data", second)))
            << "still.wav has a damaged WAV header: it declares a sample rate of 0 Hz";
        // Raised to 16 kHz, each 64 KiB read of it would take 2 GiB.
        QTest::newRow("sample rate of 1 Hz")
            << write("slow.wav",
                     wave(chunk("fmt ", fmtBody(1, 1, 1, 8)) + chunk("data", "\x80\x80")))
            << "slow.wav has a damaged WAV header: it declares a sample rate of 1 Hz";
        QTest::newRow("bits not whole bytes")
            << write("odd.wav",
                     wave(chunk("fmt ", fmtBody(1, 1, 16000, 12, 2)) + chunk("data", second)))
            << "odd.wav has a damaged WAV header: it declares 12-bit samples";
        // Two channels of 16 bits need 4 bytes a block, not 2.
        QTest::newRow("block size that does not fit")
            << write("align.wav",
                     wave(chunk("fmt ", fmtBody(1, 2, 16000, 16, 2)) + chunk("data", second)))
            << "align.wav has a damaged WAV header: its block size of 2 bytes does not fit 2 "
               "channels of 16-bit samples";
        // Byte 30 lies in the fixed tail that starts at 26. The tag at 24 still says PCM, so a
        // reader that looked at the tag alone would accept the file.
        QByteArray unknownSubformat = extensibleFmtBody(mono, 1);
        unknownSubformat[30] = 'x';
        QTest::newRow("extensible of an unknown kind")
            << write("guid.wav", wave(chunk("fmt ", unknownSubformat) + chunk("data", second)))
            << "guid.wav has a damaged WAV header: its extensible 'fmt ' chunk names an unknown "
               "format";
        // The header is sound and the size of 0 is true, so the message speaks of missing audio
        // and not of damage.
        QTest::newRow("empty data chunk")
            << write("silent.wav", wave(fmt + chunk("data", ""))) << "silent.wav holds no audio";
        QTest::newRow("empty .raw") << write("nothing.raw", "") << "nothing.raw holds no audio";
    }
    void refusesWhatItCannotRead() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        AudioFileSource source(path, AudioFileSource::Pace::Immediate);
        bool early = true;
        const Run run = play(source, &early);
        // Even a file that cannot be opened is reported after start() has returned, so a caller is
        // not called back in the middle of its own call.
        QVERIFY(!early);
        QCOMPARE(run.failures, QStringList{reason});
        // Every refusal carries the same code; the detail text is what tells them apart.
        QVERIFY(run.problems == QList{speech::DictationProblem::RecordingUnreadable});
        // No piece may go out before the header has been judged, and a failure takes the place of
        // the ending.
        QVERIFY(run.pieces.isEmpty());
        QCOMPARE(run.endings, 0);
    }

    void realTimeSpreadsPiecesOverTurns() {
        AudioFileSource source(kTestData + "goforward.raw", AudioFileSource::Pace::RealTime);
        QList<QByteArray> pieces;
        connect(&source, &AudioFileSource::audio,
                [&](const QByteArray& piece) { pieces << piece; });
        source.start();
        QCoreApplication::processEvents();
        // One turn of the loop takes far less than the 100 ms a piece lasts, so a second piece
        // here would mean the pacing is not kept.
        QVERIFY(pieces.size() <= 1);
        QTRY_VERIFY(pieces.size() >= 2);
        QCOMPARE(joined(pieces.first(2)), readFile(kTestData + "goforward.raw").first(6400));
    }

    void stopSilencesTheSource_data() {
        QTest::addColumn<QString>("path");
        // 0 stops the source straight after start(), before the event loop has delivered anything.
        QTest::addColumn<int>("piecesBeforeStop");
        QTest::newRow("while delivering") << kTestData + "goforward.raw" << 1;
        QTest::newRow("before a failure is reported") << dir_.filePath("missing.raw") << 0;
        QTest::newRow("before the first piece") << kTestData + "goforward.raw" << 0;
    }
    void stopSilencesTheSource() {
        QFETCH(QString, path);
        QFETCH(int, piecesBeforeStop);
        AudioFileSource source(path, AudioFileSource::Pace::Immediate);
        int heard = 0;
        int pieces = 0;
        // `heard` counts signals of every kind, `pieces` just the audio that decides when to stop.
        connect(&source, &AudioFileSource::audio, [&] { ++pieces, ++heard; });
        connect(&source, &AudioFileSource::ended, [&] { ++heard; });
        connect(&source, &AudioFileSource::failed, [&] { ++heard; });
        source.start();
        if (piecesBeforeStop > 0)
            QTRY_COMPARE(pieces, piecesBeforeStop);
        source.stop();
        const int before = heard;
        // Gives anything already queued the chance to arrive, so that a late signal is counted
        // rather than missed.
        for (int turn = 0; turn < 50; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(heard, before);
    }

    void startsAgainFromTheBeginning() {
        AudioFileSource source(kTestData + "goforward.raw", AudioFileSource::Pace::Immediate);
        const Run first = play(source);
        QCOMPARE(first.endings, 1);
        const Run second = play(source);
        QCOMPARE(second.endings, 1);
        // Compares the whole recording, so a second start that went on from the end of the first
        // would fail here.
        QVERIFY(joined(second.pieces) == readFile(kTestData + "goforward.raw"));
    }

private:
    // Gives back the full path for use in a data row. The file is closed, and so flushed, when
    // `file` goes out of scope, before a source opens it. A failed or partial write aborts the
    // program, since a row would otherwise test the wrong bytes. Writing to an existing name
    // replaces its content.
    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(dir_.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
        return file.fileName();
    }

    // Deletes the folder and the files in it along with the test object.
    QTemporaryDir dir_;
};

// Needs no display, but still creates the application object whose event loop the sources depend
// on.
QTEST_GUILESS_MAIN(TestAudioFileSource)
#include "tst_audiofilesource.moc"
