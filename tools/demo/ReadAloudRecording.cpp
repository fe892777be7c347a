// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReadAloudRecording.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QtEndian>

#include <csignal>

namespace demo {

namespace {

// Lets the watch speak into a private sound server and turns what is captured there into a WAV
// file. start() comes before the watch gets its environment, and beginRecording() before there is
// anything to measure; from then on the recorder's output gathers in samples_, which is counted
// for durations and written by save(). The rate here must equal the one
// PrivateSoundServer::record() asks for, or durations and playback speed would be wrong.
constexpr int sampleRate = 16000;

// The canonical 44-byte header of 16-bit PCM, one channel.
QByteArray wavHeader(quint32 dataBytes) {
    QByteArray header;
    const auto put32 = [&header](quint32 value) {
        const quint32 little = qToLittleEndian(value);
        header.append(reinterpret_cast<const char*>(&little), 4);
    };
    const auto put16 = [&header](quint16 value) {
        const quint16 little = qToLittleEndian(value);
        header.append(reinterpret_cast<const char*>(&little), 2);
    };
    header.append("RIFF");
    // The RIFF size leaves out the first 8 bytes, so 44 - 8 = 36 is added. One second of sound is
    // 32000 bytes: 32036 here, 32000 in the data chunk.
    put32(36 + dataBytes);
    header.append("WAVEfmt ");
    put32(16);
    put16(1); // PCM
    put16(1); // one channel
    put32(sampleRate);
    put32(sampleRate * 2);
    put16(2);
    put16(16);
    header.append("data");
    put32(dataBytes);
    return header;
}

} // namespace

ReadAloudRecording::ReadAloudRecording() = default;

ReadAloudRecording::~ReadAloudRecording() {
    if (recorder_.state() != QProcess::NotRunning) {
        recorder_.kill();
        recorder_.waitForFinished(5000);
    }
    // The watch's client started it in this run's runtime folder; it goes with the run.
    QFile pidFile(server_.clientEnvironment().value(QStringLiteral("XDG_RUNTIME_DIR")) +
                  QStringLiteral("/speech-dispatcher/pid/speech-dispatcher.pid"));
    if (pidFile.open(QIODevice::ReadOnly)) {
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
        // Text that is not a number reads as 0, and kill() with 0 would signal this process's
        // whole group.
        if (pid > 1)
            ::kill(pid, SIGTERM);
    }
}

std::optional<QString> ReadAloudRecording::start() {
    if (!config_.isValid())
        return QStringLiteral("no temporary folder for the preferences");
    QSettings preferences(config_.filePath(QStringLiteral("parlova-watch/preferences.ini")),
                          QSettings::IniFormat);
    preferences.setValue(QStringLiteral("read_answers_aloud"), QStringLiteral("true"));
    // QSettings writes lazily: this puts the file on disk before the watch can look for it, and
    // lets status() tell of a failed write.
    preferences.sync();
    if (preferences.status() != QSettings::NoError)
        return QStringLiteral("the preferences of this run could not be written");
    return server_.start();
}

QProcessEnvironment ReadAloudRecording::environmentFor(QProcessEnvironment environment) const {
    // Just three variables are copied, since the client environment also changes HOME and drops
    // the session bus, which the caller's `environment` may have set for the watch.
    const QProcessEnvironment sound = server_.clientEnvironment();
    for (const QString& name :
         {QStringLiteral("PULSE_SERVER"), QStringLiteral("PULSE_CLIENTCONFIG"),
          QStringLiteral("XDG_RUNTIME_DIR")})
        environment.insert(name, sound.value(name));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
    return environment;
}

std::optional<QString> ReadAloudRecording::beginRecording() {
    QObject::connect(&recorder_, &QProcess::readyReadStandardOutput, &recorder_,
                     [this] { readRecorder(); });
    return server_.record(recorder_);
}

void ReadAloudRecording::readRecorder() {
    samples_ += recorder_.readAllStandardOutput();
}

double ReadAloudRecording::soundSeconds() {
    readRecorder();
    const auto* samples = reinterpret_cast<const qint16*>(samples_.constData());
    // Loud samples need not be adjoining: 8000 of them scattered over the recording still make 0.5
    // seconds.
    qsizetype loud = 0;
    for (qsizetype i = 0; i < samples_.size() / 2; ++i)
        loud += std::abs(int(samples[i])) > 1000;
    return double(loud) / sampleRate;
}

double ReadAloudRecording::recordedSeconds() const {
    // Counts what was already taken in, without reading the recorder; soundSeconds() and save() do
    // that.
    return double(samples_.size() / 2) / sampleRate;
}

bool ReadAloudRecording::save(const QString& path) {
    readRecorder();
    recorder_.kill();
    recorder_.waitForFinished(5000);
    // A killed recorder can stop in mid-sample; clearing the lowest bit drops the half, so 32001
    // bytes become 32000.
    samples_.truncate(samples_.size() & ~qsizetype(1));
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(wavHeader(quint32(samples_.size())) + samples_) == samples_.size() + 44 &&
           file.commit();
}

} // namespace demo
