// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/Dictation.h"

#include "platform/Diagnostics.h"
#include "speech/RecognitionWorker.h"

namespace speech {

namespace {

// A minute of audio: the longest utterance, and what the chat service takes.
constexpr qsizetype kLongestRecordingBytes = 60 * kSampleRate * 2;

} // namespace

// The worker gets no parent, because Qt does not move an object that has one to another thread; it
// is deleted when the thread finishes instead. Its signals are emitted on that thread, so they
// reach this object queued, possibly after the utterance they belong to is over.
Dictation::Dictation(SourceFactory makeSource, RecognizerFactory makeRecognizer, QString language,
                     QObject* parent, std::chrono::milliseconds keepModelFor)
    : QObject(parent), makeSource_(std::move(makeSource)), language_(std::move(language)),
      worker_(new RecognitionWorker(std::move(makeRecognizer), keepModelFor)) {
    thread_.setObjectName(QStringLiteral("speech recognition"));
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &RecognitionWorker::heard, this, &Dictation::heard);
    connect(worker_, &RecognitionWorker::finished, this, &Dictation::finished);
    connect(worker_, &RecognitionWorker::failed, this, &Dictation::failed);
    thread_.start();
    // A microphone that opened but gives nothing would leave the sheet listening for ever.
    soundless_.setSingleShot(true);
    soundless_.setInterval(kLongestSoundlessGap);
    // Reads the number when it fires, which is still the right one: stopSource() stops this timer
    // whenever an utterance ends or is left.
    connect(&soundless_, &QTimer::timeout, this, [this] {
        failed(utterance_,
               {DictationProblem::NoSound, QStringLiteral("The microphone gives no sound")});
    });
}

// The thread has to be over before its QThread member is destroyed, hence the wait, which lasts
// until the worker returns from the step it is in.
Dictation::~Dictation() {
    stopSource();
    thread_.quit();
    thread_.wait();
}

void Dictation::start() {
    cancel();
    // cancel() has already raised the number once, so the first utterance is 2 and the next one at
    // least 4; only a change matters, not the size of the step.
    const quint64 utterance = ++utterance_;
    // Queued ahead of any audio, so the worker has begun the utterance, loading its model if need
    // be, before the first piece reaches it.
    tellWorker(&RecognitionWorker::begin, utterance);
    source_ = makeSource_();
    RecognitionWorker* worker = worker_;
    // With the worker as context the piece is queued to its thread. The number is captured by
    // value because utterance_ belongs to the main thread.
    connect(source_.get(), &AudioSource::audio, worker,
            [worker, utterance](const QByteArray& samples) { worker->feed(utterance, samples); });
    // Each piece starts the three seconds afresh.
    connect(source_.get(), &AudioSource::audio, &soundless_, qOverload<>(&QTimer::start));
    // Looked at only here, so changing the setting during an utterance takes effect at the next
    // start().
    if (keepsRecording_)
        connect(source_.get(), &AudioSource::audio, this, [this](const QByteArray& samples) {
            // The limit is 60 * 16000 * 2 = 1920000 bytes. With 1919000 held, a piece of 3200
            // gives its first 1000; after that nothing more is added.
            recording_.append(samples.first(
                std::min(samples.size(), kLongestRecordingBytes - recording_.size())));
        });
    connect(source_.get(), &AudioSource::ended, this, &Dictation::finish);
    connect(source_.get(), &AudioSource::failed, this,
            [this, utterance](const DictationFailure& failure) { failed(utterance, failure); });
    setProblem(DictationProblem::None);
    setWords({});
    // Set before the source starts, since finish() and failed() ignore what reaches them in a
    // state that is not under way.
    setState(State::Listening);
    soundless_.start();
    source_->start();
}

void Dictation::finish() {
    if (state_ != State::Listening)
        return;
    stopSource();
    setHearingSpeech(false);
    setState(State::Finishing);
    // Goes through the same queue as the audio, so the worker hears every piece queued before it
    // ends the utterance.
    tellWorker(&RecognitionWorker::end, utterance_);
}

void Dictation::cancel() {
    stopSource();
    recording_.clear();
    if (running(utterance_))
        tellWorker(&RecognitionWorker::abandon, utterance_);
    // Whatever the recogniser still sends for the old utterance is dropped by its number.
    ++utterance_;
    setHearingSpeech(false);
    setWords({});
    setProblem(DictationProblem::None);
    setState(State::Idle);
}

void Dictation::stopSource() {
    soundless_.stop();
    if (!source_)
        return;
    // Cuts only the connections to this object, so an ended() or failed() emitted while stopping
    // cannot re-enter finish() or failed(). Those to the worker stay.
    source_->disconnect(this);
    source_->stop();
    // Taken out first: a source may still be inside one of its own signals.
    source_.release()->deleteLater();
}

void Dictation::heard(quint64 utterance, const QString& words, bool inSpeech) {
    // While finishing, the recogniser still works through audio it has been given.
    if (!running(utterance))
        return;
    setWords(words);
    setHearingSpeech(state_ == State::Listening && inSpeech);
}

void Dictation::finished(quint64 utterance, const QString& words) {
    if (!running(utterance))
        return;
    // The worker also ends an utterance by itself, at the silence after speech for instance, and
    // then the source is still running.
    stopSource();
    setHearingSpeech(false);
    setWords(words);
    setState(State::Finished);
}

// Reached from the source, the worker and the soundless timer. The number stays as it is: once the
// state is Failed, running() turns away anything late.
void Dictation::failed(quint64 utterance, const DictationFailure& failure) {
    if (!running(utterance))
        return;
    stopSource();
    tellWorker(&RecognitionWorker::abandon, utterance);
    // The screen says what kind of trouble it is; the log keeps which file or device.
    platform::diagnostic(QStringLiteral("Dictation failed: ") + failure.detail);
    setHearingSpeech(false);
    // Set before the state, so that a listener to stateChanged() already finds the reason.
    setProblem(failure.problem);
    setState(State::Failed);
}

bool Dictation::running(quint64 utterance) const {
    return utterance == utterance_ && (state_ == State::Listening || state_ == State::Finishing);
}

void Dictation::tellWorker(void (RecognitionWorker::*step)(quint64), quint64 utterance) {
    // Queued: the worker lives on the recognition thread.
    QMetaObject::invokeMethod(worker_,
                              [worker = worker_, step, utterance] { (worker->*step)(utterance); });
}

// Like the three setters below, stores the value before it signals and stays silent when nothing
// changes.
void Dictation::setState(State state) {
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged();
}

void Dictation::setWords(const QString& words) {
    if (words_ == words)
        return;
    words_ = words;
    emit wordsChanged();
}

void Dictation::setHearingSpeech(bool hearing) {
    if (hearingSpeech_ == hearing)
        return;
    hearingSpeech_ = hearing;
    emit hearingSpeechChanged();
}

void Dictation::setProblem(DictationProblem problem) {
    if (problem_ == problem)
        return;
    problem_ = problem;
    emit problemChanged();
}

} // namespace speech
