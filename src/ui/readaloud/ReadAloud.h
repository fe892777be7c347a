// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "config/LocalizationManager.h"
#include "speech/SpeechOutput.h"
#include "ui/common/ReadAloudSettings.h"
#include "ui/readaloud/SpokenText.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace chat {
class ChatViewModel;
}

namespace ui {

// Reads answers aloud, one piece (a sentence, a code block's announcement) at a time: the
// answer streaming in when "Read answers aloud" is on, from its first complete sentence on,
// or a finished answer whose speaker control was tapped. The voice follows the interface
// language. While a reading is under way, from its first piece to its end or a stop, the
// chat session's isSpeaking is true.
//
// The voice is prepared (its engine started) when "Read answers aloud" is on, ahead of the
// first answer, or at the first reading. When the engine cannot speak, the screen shows one
// line (`notice`) and one diagnostic line is written; an engine that takes longer than
// kLongestStart to start, a text it takes without beginning to say it within
// kLongestSilentStart, or one it does not end within longestSaying(), counts as the engine not
// responding, so nothing waits for ever.
class ReadAloud : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the chat screen")
    Q_PROPERTY(int readingRow READ readingRow NOTIFY readingRowChanged)
    Q_PROPERTY(QString spoken READ spoken NOTIFY spokenChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(int streamingRow READ streamingRow NOTIFY streamingRowChanged)

public:
    static constexpr double kLongestSilentStart = 5.0;
    // speech-dispatcher takes about 2 s to list its voices on this machine.
    static constexpr double kLongestStart = 15.0;
    // The slowest voice says about seven characters a second.
    static constexpr double kLongestSecondsPerCharacter = 0.3;
    // How long a begun text may take to be said.
    static double longestSaying(const QString& words) {
        return kLongestSilentStart + kLongestSecondsPerCharacter * double(words.size());
    }

    // `rows` are the conversation's rows, with the roles "writer", "text" and "type" of the
    // session's messages.
    ReadAloud(chat::ChatViewModel& session, QAbstractItemModel& rows, ReadAloudSettings& settings,
              QObject* parent = nullptr);

    // The voice; without one, reading is not available.
    void setVoice(speech::SpeechOutput* voice);
    speech::SpeechOutput* voice() const { return voice_; }
    // The interface language, which the voice speaks.
    void setLanguage(const QString& code);
    void setLocalizationManager(config::LocalizationManager* manager);

    // The conversation row being read, or -1.
    int readingRow() const { return readingRow_; }
    bool reading() const { return readingRow_ >= 0; }
    // The words being said now; empty between readings.
    QString spoken() const { return spoken_; }
    QString notice() const { return notice_; }
    // The row of the answer still streaming in, or -1: it has no speaker control yet.
    int streamingRow() const { return streamingRow_; }

    // The speaker control of a finished answer: reads it, or stops it when it is being read.
    Q_INVOKABLE void toggle(int row);
    // Stop, Clear, a new prompt and dictation end the reading; nothing more is said of it.
    void stop();
    // A tap while an answer is read: when its reading ends, the sheet does not open.
    Q_INVOKABLE void endTalkMode();

signals:
    void readingRowChanged();
    void spokenChanged();
    void noticeChanged();
    void streamingRowChanged();
    // The reading of a streamed answer came to its end by itself: talk mode's turn to listen.
    void talkTurn();

private:
    void requestRunningChanged();
    void followStream();
    void streamEnded();
    bool begin(int row);
    void takePieces(bool ended);
    void sayNext();
    void warmUp();
    QString voiceLanguage() const;
    void prepareVoice();
    void voiceReady();
    void voiceStarted();
    void voiceFinished();
    void voiceFailed(speech::SpeechOutput::Problem problem);
    void finishReading();
    void fail(speech::SpeechOutput::Problem problem);
    void setReadingRow(int row);
    void setSpoken(const QString& words);
    void setNotice(const QString& notice);
    void updateStreamingRow();
    QString rowText(int row) const;
    int lastAnswerRow() const;

    chat::ChatViewModel& session_;
    QAbstractItemModel& rows_;
    ReadAloudSettings& settings_;
    QPointer<speech::SpeechOutput> voice_;
    QString language_;
    QPointer<config::LocalizationManager> localizationManager_;

    int readingRow_ = -1;
    // The answer is still streaming in: more pieces may come.
    bool following_ = false;
    // A request of the session is running and its answer is to be read.
    bool streamWanted_ = false;
    bool talkAfter_ = false;
    int firstNewRow_ = 0;
    int streamingRow_ = -1;
    SpokenText spokenText_;
    QStringList waiting_;
    bool saying_ = false;
    bool preparing_ = false;
    quint64 prepares_ = 0;
    // The language the voice is ready for.
    std::optional<QString> preparedFor_;
    QString preparingFor_;
    bool begun_ = false;
    quint64 said_ = 0;
    QString spoken_;
    QString notice_;
    std::optional<speech::SpeechOutput::Problem> lastProblem_;
};

} // namespace ui
