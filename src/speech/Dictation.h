// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/AudioSource.h"
#include "speech/DictationProblem.h"
#include "speech/SpeechRecognizer.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace speech {

class RecognitionWorker;

// One utterance at a time from an audio source to words: the source runs on the main
// thread, recognition on a thread of its own, and the words come back to the main thread
// while they are spoken and once more when the utterance ends. Nothing heard is kept
// beyond the utterance's words.
class Dictation : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString words READ words NOTIFY wordsChanged)
    Q_PROPERTY(bool hearingSpeech READ hearingSpeech NOTIFY hearingSpeechChanged)
    Q_PROPERTY(speech::DictationProblem problem READ problem NOTIFY problemChanged)

public:
    enum class State {
        Idle,      // nothing started, or cancelled
        Listening, // audio flows to the recogniser
        Finishing, // no more audio; the final words are on their way
        Finished,  // `words` are the utterance's final words (maybe none)
        Failed,    // `problem` says why
    };
    Q_ENUM(State)

    using SourceFactory = std::function<std::unique_ptr<AudioSource>()>;

    // How long the recogniser's model is kept after an utterance, for the next one.
    static constexpr std::chrono::milliseconds kKeepModelFor{30000};
    // How long a source may give no audio at all while listening before it counts as failed.
    static constexpr std::chrono::milliseconds kLongestSoundlessGap{3000};

    // `language` is the one the recogniser understands, as a BCP 47 code such as "en".
    Dictation(SourceFactory makeSource, RecognizerFactory makeRecognizer, QString language,
              QObject* parent = nullptr, std::chrono::milliseconds keepModelFor = kKeepModelFor);
    ~Dictation() override;

    State state() const { return state_; }
    QString words() const { return words_; }
    bool hearingSpeech() const { return hearingSpeech_; }
    // Why the utterance failed; None unless `state` is Failed.
    DictationProblem problem() const { return problem_; }
    QString language() const { return language_; }

    // Whether the next utterances keep their audio in memory, for transcription by the chat
    // service; off, the audio goes only to the recogniser.
    void setKeepsRecording(bool keeps) { keepsRecording_ = keeps; }
    // Hands over the audio of the last utterance (16 kHz mono 16-bit, at most a minute) when
    // it was kept; what is not taken is dropped at the next start() or cancel().
    QByteArray takeRecording() { return std::exchange(recording_, {}); }

    // Starts a new utterance, leaving any other one.
    void start();
    // The speaker is done: the words heard so far become the final words.
    void finish();
    // Leaves the utterance; nothing more arrives for it.
    void cancel();

signals:
    void stateChanged();
    void wordsChanged();
    void hearingSpeechChanged();
    void problemChanged();

private:
    void stopSource();
    // `utterance` is the current one and still under way.
    bool running(quint64 utterance) const;
    void tellWorker(void (RecognitionWorker::*step)(quint64), quint64 utterance);
    void heard(quint64 utterance, const QString& words, bool inSpeech);
    void finished(quint64 utterance, const QString& words);
    void failed(quint64 utterance, const DictationFailure& failure);
    void setState(State state);
    void setWords(const QString& words);
    void setHearingSpeech(bool hearing);
    void setProblem(DictationProblem problem);

    SourceFactory makeSource_;
    const QString language_;
    QThread thread_;
    RecognitionWorker* worker_;
    std::unique_ptr<AudioSource> source_;
    QTimer soundless_;
    quint64 utterance_ = 0;
    bool keepsRecording_ = false;
    QByteArray recording_;
    State state_ = State::Idle;
    QString words_;
    bool hearingSpeech_ = false;
    DictationProblem problem_ = DictationProblem::None;
};

} // namespace speech
