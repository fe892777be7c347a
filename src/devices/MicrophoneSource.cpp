// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/MicrophoneSource.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

namespace devices {

namespace {

// QAudioSource gives samples in the machine's byte order; the converter reads little-endian.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

// Translates Qt's format for the converter. The result is empty when the sample type has no
// counterpart or the converter's format rejects the channel count or rate.
std::optional<speech::PcmFormat> pcmFormatOf(const QAudioFormat& format) {
    using Sample = speech::PcmFormat::Sample;
    std::optional<Sample> sample;
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        sample = Sample::UInt8;
        break;
    case QAudioFormat::Int16:
        sample = Sample::Int16;
        break;
    case QAudioFormat::Int32:
        sample = Sample::Int32;
        break;
    case QAudioFormat::Float:
        sample = Sample::Float;
        break;
    default:
        break;
    }
    // Int16 only fills the slot when the sample type is unknown; the check below then rejects the
    // format whatever isValid says.
    const speech::PcmFormat pcm{sample.value_or(Sample::Int16), format.channelCount(),
                                format.sampleRate()};
    if (!sample || !pcm.isValid())
        return std::nullopt;
    return pcm;
}

// Callers rule out NoError first, since the default branch would report it as a failure of the
// sound system.
speech::DictationFailure failureOf(QAudio::Error error) {
    using speech::DictationProblem;
    switch (error) {
    case QAudio::OpenError:
        return {DictationProblem::MicrophoneUnopened,
                QStringLiteral("The microphone cannot be opened")};
    case QAudio::IOError:
        return {DictationProblem::MicrophoneStopped,
                QStringLiteral("The microphone stopped giving audio")};
    default:
        return {DictationProblem::SoundSystemFailed,
                QStringLiteral("The sound system failed while listening")};
    }
}

} // namespace

// A run starts in start(), which sets up input_, device_ and converter_. Audio then flows from the
// device's readyRead through the converter to the audio signal, until stop() clears all three.
// Errors, whether at the start or later, go through fail(), which ends the run.
MicrophoneSource::MicrophoneSource(QObject* parent) : speech::AudioSource(parent) {}

MicrophoneSource::~MicrophoneSource() {
    stop();
}

void MicrophoneSource::start() {
    // A second start drops the running capture first, so two inputs never feed the same converter.
    stop();
    const QAudioDevice microphone = QMediaDevices::defaultAudioInput();
    if (microphone.isNull())
        return fail(
            {speech::DictationProblem::NoMicrophone, QStringLiteral("No microphone found")});
    QAudioFormat format;
    format.setSampleRate(speech::kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    // The preferred format may have another rate, channel count or sample type. The converter is
    // built from whichever format is chosen here, so both must stay in step.
    if (!microphone.isFormatSupported(format))
        format = microphone.preferredFormat();
    const std::optional<speech::PcmFormat> pcm = pcmFormatOf(format);
    if (!pcm)
        return fail({speech::DictationProblem::MicrophoneFormatUnreadable,
                     QStringLiteral("The microphone gives audio in a form that cannot be read")});
    converter_.emplace(*pcm);

    input_ = new QAudioSource(microphone, format, this);
    connect(input_, &QAudioSource::stateChanged, this, &MicrophoneSource::checkForError);
    device_ = input_->start();
    // A missing device without an error code is reported as OpenError, so the failure always has a
    // real cause to translate.
    if (!device_ || input_->error() != QAudio::NoError)
        return fail(
            failureOf(input_->error() != QAudio::NoError ? input_->error() : QAudio::OpenError));
    connect(device_, &QIODevice::readyRead, this, &MicrophoneSource::readAvailable);
}

// May be called at any time, also when nothing runs: the null checks skip the teardown.
void MicrophoneSource::stop() {
    beginRun();
    if (input_) {
        // Stopping emits stateChanged, which must not come back here; and this may run inside
        // one of the source's own signals, so it is deleted later.
        input_->disconnect(this);
        if (device_)
            device_->disconnect(this);
        input_->stop();
        input_->deleteLater();
    }
    input_ = nullptr;
    // Only the pointer is dropped, as the device belongs to the source. Clearing it also makes a
    // late readAvailable return early.
    device_ = nullptr;
    converter_.reset();
}

void MicrophoneSource::readAvailable() {
    if (!device_)
        return;
    // converter_ is filled before device_ is set and both are cleared together in stop(), so a
    // non-null device_ means there is a converter. An empty result is not passed on.
    const QByteArray samples = converter_->convert(device_->readAll());
    if (!samples.isEmpty())
        emit audio(samples);
}

void MicrophoneSource::checkForError() {
    // An underrun is only a gap in the stream and does not end the run.
    if (input_ && input_->error() != QAudio::NoError && input_->error() != QAudio::UnderrunError)
        fail(failureOf(input_->error()));
}

// The capture is torn down before the failure is handed on, so whoever hears of it finds input_,
// device_ and converter_ already cleared.
void MicrophoneSource::fail(const speech::DictationFailure& failure) {
    stop();
    failLater(failure);
}

} // namespace devices
