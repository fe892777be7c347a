// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech/RecognitionWorker.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace speech {

RecognitionWorker::RecognitionWorker(RecognizerFactory makeRecognizer,
                                     std::chrono::milliseconds keepModelFor)
    : makeRecognizer_(std::move(makeRecognizer)) {
    idle_.setSingleShot(true);
    idle_.setInterval(keepModelFor);
    connect(&idle_, &QTimer::timeout, this, &RecognitionWorker::releaseModel);
}

RecognitionWorker::~RecognitionWorker() = default;

void RecognitionWorker::begin(quint64 utterance) {
    utterance_ = utterance;
    active_ = false;
    idle_.stop();
    if (!recognizer_) {
        recognizer_ = makeRecognizer_();
        if (const std::optional<DictationFailure> failure = recognizer_->load()) {
            recognizer_.reset();
            emit failed(utterance, *failure);
            return;
        }
    }
    recognizer_->beginUtterance();
    active_ = true;
    spoke_ = false;
    hearing_ = false;
    words_.clear();
    samples_ = 0;
}

void RecognitionWorker::feed(quint64 utterance, const QByteArray& samples) {
    if (utterance != utterance_ || !active_)
        return;
    const auto* first = reinterpret_cast<const qint16*>(samples.constData());
    const SpeechRecognizer::Progress progress = recognizer_->feed(
        std::span<const qint16>(first, static_cast<size_t>(samples.size()) / sizeof(qint16)));
    samples_ += samples.size() / qint64(sizeof(qint16));
    if (progress.words != words_ || progress.inSpeech != hearing_) {
        words_ = progress.words;
        hearing_ = progress.inSpeech;
        emit heard(utterance_, words_, hearing_);
    }
    // The end of an utterance is the silence after speech; a recording or a microphone that
    // never carries speech, or a speaker who never stops, ends it too.
    const bool silenceAfterSpeech = spoke_ && !progress.inSpeech;
    spoke_ = spoke_ || progress.inSpeech;
    if (silenceAfterSpeech || (!spoke_ && samples_ >= kNoSpeechSamples) ||
        samples_ >= kLongestSamples)
        finish();
}

void RecognitionWorker::end(quint64 utterance) {
    if (utterance == utterance_ && active_)
        finish();
}

void RecognitionWorker::abandon(quint64 utterance) {
    if (utterance != utterance_ || !active_)
        return;
    recognizer_->endUtterance();
    active_ = false;
    idle_.start();
}

void RecognitionWorker::finish() {
    active_ = false;
    // The final pass can find nothing in a very short utterance whose partial words were
    // already on the screen; the speaker expects what they saw.
    const QString words = recognizer_->endUtterance();
    idle_.start();
    emit finished(utterance_, words.isEmpty() ? words_ : words);
}

void RecognitionWorker::releaseModel() {
    // The model is most of dictation's memory; loading it again costs a few tenths of a
    // second, during which the audio waits in the queue and nothing said is lost.
    if (active_ || !recognizer_)
        return;
    recognizer_.reset();
#ifdef __GLIBC__
    // The model is tens of thousands of small blocks; without a trim the allocator keeps
    // their pages for the process.
    malloc_trim(0);
#endif
}

} // namespace speech
