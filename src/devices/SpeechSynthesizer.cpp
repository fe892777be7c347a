// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/SpeechSynthesizer.h"

#include "devices/SpeechEngineHost.h"
#include "platform/Diagnostics.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QThread>

namespace devices {

// Not flite: Debian 12's flite plugin (Qt 6.4.2) crashes in its audio output or fails in most
// runs, and a voice must never take the watch down.
QStringList SpeechSynthesizer::defaultEngines() {
    return {QStringLiteral("speechd")};
}

bool SpeechSynthesizer::hasSoundOutput() {
    return !QMediaDevices::defaultAudioOutput().isNull();
}

SpeechSynthesizer::SpeechSynthesizer(QStringList engines, std::function<bool()> soundOutput,
                                     QObject* parent)
    : SpeechOutput(parent), soundOutput_(std::move(soundOutput)), thread_(new QThread),
      host_(new SpeechEngineHost(std::move(engines))) {
    thread_->setObjectName(QStringLiteral("speech engine"));
    host_->moveToThread(thread_);
    connect(thread_, &QThread::finished, host_, &QObject::deleteLater);
    connect(host_, &SpeechEngineHost::opened, this, &SpeechSynthesizer::engineOpened);
    connect(host_, &SpeechEngineHost::said, this, &SpeechSynthesizer::engineSaid);
    thread_->start();
}

SpeechSynthesizer::~SpeechSynthesizer() {
    thread_->quit();
    if (thread_->wait(QDeadlineTimer(kLongestQuitMs))) {
        delete thread_;
        return;
    }
    // The engine hangs in a call that never returns; the thread is left to end with the process.
    connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
    platform::diagnostic(QStringLiteral("The speech engine does not respond; left behind"));
}

void SpeechSynthesizer::prepare(const QString& language) {
    if (!soundOutput_()) {
        QMetaObject::invokeMethod(
            this, [this] { emit failed(Problem::NoSound); }, Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(host_, [host = host_, language] { host->open(language); });
}

void SpeechSynthesizer::setRate(double rate) {
    QMetaObject::invokeMethod(host_, [host = host_, rate] { host->setRate(rate); });
}

void SpeechSynthesizer::say(const QString& text) {
    saying_ = ++lastText_;
    begun_ = false;
    QMetaObject::invokeMethod(host_,
                              [host = host_, text, serial = saying_] { host->say(text, serial); });
}

void SpeechSynthesizer::stop() {
    saying_ = 0;
    QMetaObject::invokeMethod(host_, [host = host_] { host->stop(); });
}

void SpeechSynthesizer::engineOpened(int problem) {
    if (problem == SpeechEngineHost::noProblem)
        emit ready();
    else
        emit failed(Problem(problem));
}

void SpeechSynthesizer::engineSaid(int event, quint64 text) {
    if (text == 0 || text != saying_)
        return;
    switch (event) {
    case SpeechEngineHost::Began:
        if (!std::exchange(begun_, true))
            emit started();
        break;
    case SpeechEngineHost::Ended:
        // A text may be over before the engine reports that it began.
        if (!std::exchange(begun_, true))
            emit started();
        saying_ = 0;
        emit finished();
        break;
    case SpeechEngineHost::Broke:
        saying_ = 0;
        emit failed(Problem::NoEngine);
        break;
    }
}

} // namespace devices
