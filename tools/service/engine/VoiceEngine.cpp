// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/VoiceEngine.h"

#include "RequestLog.h"
#include "speech/WavHeader.h"

#include <QBuffer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace service {

// For a model "x.onnx" the second file is "x.onnx.json". An empty model path, as localVoiceConfig
// gives without a cached snapshot, is no file and so counts as not installed.
bool VoiceEngine::installed() const {
    const QFileInfo program(config_.program);
    return program.isFile() && program.isExecutable() && QFileInfo(config_.model).isFile() &&
           QFileInfo(config_.model + ".json").isFile();
}

// Blocks the calling thread until the run ends, after waiting for any earlier text. Failures come
// back as a status and a line, with wav empty.
SpokenAudio VoiceEngine::speak(const QString& text, double rate) {
    // Piper says each line apart; one text is one utterance.
    const QString line = text.simplified();
    // Both length checks come before the lock, so that a refused text does not wait for a running
    // one. They count what simplified() leaves, not surrounding or repeated spaces.
    if (line.isEmpty())
        return {400, "there is no text to speak", {}};
    if (line.size() > maxTextLength)
        return {413, QString("a text to speak is at most %1 characters").arg(maxTextLength), {}};
    const std::lock_guard lock(running_);
    QProcess process;
    process.setProgram(config_.program);
    // The length scale stretches the sound, hence the minus sign below: rate 1 gives 0.500, rate
    // -1 gives 2.000, and a rate of 3 is clamped to 1.
    QStringList arguments{"--model", config_.model, "--output-file", "-"};
    // Only numbers of ours go on the command line.
    if (rate != 0)
        arguments << "--length-scale"
                  << QString::number(std::pow(2.0, -std::clamp(rate, -1.0, 1.0)), 'f', 3);
    process.setArguments(arguments);
    // Standard output carries the WAV bytes, so messages must not be mixed into it.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    // It ends with the service, even a killed one; and hears the signals the service blocks.
    process.setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A blocked signal mask is inherited through fork and exec, so it has to be cleared in the
        // child, before the program starts.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
    });
    process.start();
    if (!process.waitForStarted()) {
        writeLog("parlova-service: cannot start the voice: " + process.errorString());
        return {503, "the voice cannot be started", {}};
    }
    process.write((line + '\n').toUtf8());
    // The end of input tells the program that no further line follows; without it, it could wait
    // for more until the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(config_.longestMilliseconds)) {
        process.kill();
        // Waits for the killed child to be gone before the QProcess is destroyed and the lock
        // released.
        process.waitForFinished();
        writeLog(QString("parlova-service: the voice took longer than %1 ms for a text; ended")
                     .arg(config_.longestMilliseconds));
        return {504, "the voice did not finish in time", {}};
    }
    const QByteArray wav = process.readAllStandardOutput();
    // After a crash the exit code means nothing, so the exit status is tested first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        writeLog(
            QString("parlova-service: the voice failed (exit code %1)").arg(process.exitCode()));
        return {502, "the voice failed", {}};
    }
    QBuffer buffer;
    buffer.setData(wav);
    buffer.open(QIODevice::ReadOnly);
    const auto header = speech::WavHeader::read(buffer, "the voice's sound");
    // The order matters: std::get throws when the variant holds something other than a header.
    if (!std::holds_alternative<speech::WavHeader>(header) ||
        std::get<speech::WavHeader>(header).format.sample != speech::PcmFormat::Sample::Int16) {
        writeLog("parlova-service: the voice gave no 16-bit WAV file");
        return {502, "the voice gave no sound", {}};
    }
    return {200, {}, wav};
}

} // namespace service
