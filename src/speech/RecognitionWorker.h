// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/AudioSource.h"
#include "speech/SpeechRecognizer.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace speech {

// The recogniser's side of dictation, living on the recognition thread: it loads the model
// at the first utterance, keeps it for the next while they follow one another, and decides
// when an utterance is over.
// Every call and signal names its utterance, so the dictation can drop what belongs to one
// it has already left.
class RecognitionWorker : public QObject {
    Q_OBJECT

public:
    // Audio without speech after which an utterance ends with no words.
    static constexpr qint64 kNoSpeechSamples = 8 * kSampleRate;
    // The longest utterance; a watch prompt is a sentence or two.
    static constexpr qint64 kLongestSamples = 60 * kSampleRate;

    // The model is let go once no utterance has begun for `keepModelFor`.
    RecognitionWorker(RecognizerFactory makeRecognizer, std::chrono::milliseconds keepModelFor);
    ~RecognitionWorker() override;

    void begin(quint64 utterance);
    void feed(quint64 utterance, const QByteArray& samples);
    // No more audio comes: the utterance ends with the words heard so far.
    void end(quint64 utterance);
    void abandon(quint64 utterance);

signals:
    void heard(quint64 utterance, const QString& words, bool inSpeech);
    void finished(quint64 utterance, const QString& words);
    void failed(quint64 utterance, const speech::DictationFailure& failure);

private:
    void finish();

    void releaseModel();

    RecognizerFactory makeRecognizer_;
    std::unique_ptr<SpeechRecognizer> recognizer_;
    // A child, so that it moves to the recognition thread with the worker.
    QTimer idle_{this};
    quint64 utterance_ = 0;
    bool active_ = false;
    bool spoke_ = false;
    bool hearing_ = false;
    QString words_;
    qint64 samples_ = 0;
};

} // namespace speech
