// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/AudioFileSource.h"

#include "speech/WavHeader.h"

#include <QFileInfo>

#include <utility>

namespace speech {

namespace {

// Reads a recording in bounded chunks, converts them to the recogniser's format and hands them out
// in pieces paced by a timer. start() resets everything, opens the file and sets the timer going;
// each tick tops up a buffer of converted audio and emits one piece from its front. stop() also
// begins a new run, and a tick compares run numbers to notice that a listener stopped or restarted
// the source during a signal.
constexpr int kPieceMs = 100;
// 16000 / (1000 / 100) is 1600 samples, so a piece is 3200 bytes. The divisions drop remainders,
// so a length that does not divide 1000 would put the pieces out of step with the timer.
constexpr qsizetype kPieceBytes = kSampleRate / (1000 / kPieceMs) * qsizetype(sizeof(qint16));
// Read a bounded amount at a time whatever the recording's rate, so memory stays small.
constexpr qint64 kReadBytes = 64 * 1024;

} // namespace

AudioFileSource::AudioFileSource(QString path, Pace pace, QObject* parent)
    : AudioSource(parent), path_(std::move(path)), pace_(pace) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(pace_ == Pace::RealTime ? kPieceMs : 0);
    connect(&timer_, &QTimer::timeout, this, &AudioFileSource::deliverNext);
}

void AudioFileSource::start() {
    stop();
    if (const std::optional<QString> detail = open()) {
        stop();
        // Must follow stop(), which begins a new run: a failure queued before it would carry the
        // old number and be dropped.
        failLater({DictationProblem::RecordingUnreadable, *detail});
        return;
    }
    timer_.start();
}

void AudioFileSource::stop() {
    beginRun();
    timer_.stop();
    file_.close();
    converter_.reset();
    dataLeft_ = 0;
    converted_.clear();
}

std::optional<QString> AudioFileSource::open() {
    const QFileInfo info(path_);
    // Opening a folder succeeds on Linux; reading it then fails with a less clear reason.
    if (info.isDir())
        return QStringLiteral("Cannot read %1: it is a folder").arg(name());
    file_.setFileName(path_);
    if (!file_.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read %1: %2").arg(name(), file_.errorString());
    if (info.suffix().compare(QLatin1String("raw"), Qt::CaseInsensitive) == 0) {
        if (file_.size() < qint64(sizeof(qint16)))
            return QStringLiteral("%1 holds no audio").arg(name());
        converter_.emplace(PcmFormat{PcmFormat::Sample::Int16, 1, kSampleRate});
        dataLeft_ = file_.size();
        return std::nullopt;
    }
    const std::variant<WavHeader, QString> header = WavHeader::read(file_, name());
    if (const auto* failure = std::get_if<QString>(&header))
        return *failure;
    const auto& wav = std::get<WavHeader>(header);
    if (!file_.seek(wav.dataOffset))
        return QStringLiteral("Cannot read %1: %2").arg(name(), file_.errorString());
    converter_.emplace(wav.format);
    dataLeft_ = wav.dataSize;
    return std::nullopt;
}

void AudioFileSource::deliverNext() {
    // One read can fill several pieces: 64 KiB of 48 kHz stereo 16-bit audio is 16384 frames,
    // which become 5461 samples (10922 bytes), enough for three pieces before the file is read
    // again.
    while (converted_.size() < kPieceBytes && dataLeft_ > 0) {
        const QByteArray bytes = file_.read(std::min(dataLeft_, kReadBytes));
        if (bytes.isEmpty()) {
            const QString why = file_.error() != QFileDevice::NoError
                                    ? file_.errorString()
                                    : QStringLiteral("it ended before its audio did");
            const QString detail = QStringLiteral("Cannot read %1: %2").arg(name(), why);
            stop();
            emit failed({DictationProblem::RecordingUnreadable, detail});
            return;
        }
        dataLeft_ -= bytes.size();
        converted_ += converter_->convert(bytes);
    }
    const quint64 run = currentRun();
    const QByteArray piece = converted_.first(std::min(kPieceBytes, converted_.size()));
    converted_.remove(0, piece.size());
    if (!piece.isEmpty())
        emit audio(piece);
    // A listener may have stopped or restarted the source.
    if (run != currentRun() || !converted_.isEmpty() || dataLeft_ > 0)
        return;
    // Comes before the signal, so that a listener that calls start() from ended() keeps its new
    // run.
    stop();
    emit ended();
}

QString AudioFileSource::name() const {
    return QFileInfo(path_).fileName();
}

} // namespace speech
