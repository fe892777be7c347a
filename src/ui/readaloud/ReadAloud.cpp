// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/readaloud/ReadAloud.h"

#include "chat/ChatViewModel.h"
#include "platform/Diagnostics.h"
#include "platform/Scheduler.h"
#include "ui/common/InterfaceTexts.h"

namespace ui {

namespace {

using SpeechProblem = speech::SpeechOutput::Problem;

QString diagnosticReason(SpeechProblem problem, const QString& language) {
    switch (problem) {
    case SpeechProblem::NoEngine:
        return QStringLiteral("no speech engine");
    case SpeechProblem::NoVoice:
        return QStringLiteral("no voice for \"%1\"")
            .arg(language.isEmpty() ? QStringLiteral("en") : language);
    case SpeechProblem::NotResponding:
        return QStringLiteral("the speech engine does not respond");
    case SpeechProblem::NoSound:
        return QStringLiteral("no sound output");
    }
    return {};
}

// Looks the role number up by its name; a name the model does not have gives -1.
int roleOf(const QAbstractItemModel& model, const QByteArray& name) {
    return model.roleNames().key(name, -1);
}

} // namespace

ReadAloud::ReadAloud(chat::ChatViewModel& session, QAbstractItemModel& rows,
                     ReadAloudSettings& settings, QObject* parent)
    : QObject(parent), session_(session), rows_(rows), settings_(settings) {
    using chat::ChatViewModel;
    connect(&settings_, &ReadAloudSettings::readAnswersAloudChanged, this, &ReadAloud::warmUp);
    connect(&session_, &ChatViewModel::requestRunningChanged, this,
            &ReadAloud::requestRunningChanged);
    connect(&rows_, &QAbstractItemModel::rowsInserted, this, &ReadAloud::followStream);
    connect(&rows_, &QAbstractItemModel::rowsInserted, this, &ReadAloud::updateStreamingRow);
    connect(&rows_, &QAbstractItemModel::modelReset, this, &ReadAloud::updateStreamingRow);
    connect(&rows_, &QAbstractItemModel::dataChanged, this, &ReadAloud::followStream);
    // The rows start over when the chat does; an answer about to stream is still wanted.
    connect(&rows_, &QAbstractItemModel::modelReset, this, [this] {
        // stop() would also clear streamWanted_, so it is called only when a reading is there to
        // end.
        if (reading())
            stop();
    });
    connect(&rows_, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                if (readingRow_ >= first && readingRow_ <= last)
                    stop();
            });
}

void ReadAloud::setVoice(speech::SpeechOutput* voice) {
    if (voice_ == voice)
        return;
    // Must come before voice_ changes: it is the old voice that has to fall silent.
    stop();
    if (voice_)
        voice_->disconnect(this);
    voice_ = voice;
    preparing_ = false;
    preparedFor_.reset();
    if (!voice_)
        return;
    connect(voice_, &speech::SpeechOutput::ready, this, &ReadAloud::voiceReady);
    connect(voice_, &speech::SpeechOutput::started, this, &ReadAloud::voiceStarted);
    connect(voice_, &speech::SpeechOutput::finished, this, &ReadAloud::voiceFinished);
    connect(voice_, &speech::SpeechOutput::failed, this, &ReadAloud::voiceFailed);
    warmUp();
}

// A reading under way keeps its voice, as warmUp() does nothing then; the next begin() prepares
// the new language.
void ReadAloud::setLanguage(const QString& code) {
    language_ = code;
    warmUp();
}

void ReadAloud::warmUp() {
    if (voice_ && settings_.readAnswersAloud() && !reading())
        prepareVoice();
}

QString ReadAloud::voiceLanguage() const {
    // Before the texts have loaded there is no language yet: the default one is English.
    return language_.isEmpty() ? QStringLiteral("en") : language_;
}

void ReadAloud::prepareVoice() {
    // An empty preparedFor_ equals no language, so a voice that failed is prepared again. A start
    // under way for another language is left to voiceReady() or voiceFailed() to sort out.
    if (preparing_ || preparedFor_ == voiceLanguage())
        return;
    preparing_ = true;
    preparingFor_ = voiceLanguage();
    preparedFor_.reset();
    // The serial ties the timeout to its own start. If start 1 is ready after 2 s and start 2
    // begins at 10 s, the timer of start 1 fires at 15 s, sees 1 against 2 and does nothing.
    const quint64 serial = ++prepares_;
    platform::mainQueue().postAfter(kLongestStart, this, [this, serial] {
        if (preparing_ && serial == prepares_) {
            preparing_ = false;
            fail(SpeechProblem::NotResponding);
        }
    });
    // Comes last, so that an answer given during the call finds preparing_ and preparingFor_
    // already set.
    voice_->prepare(preparingFor_);
}

void ReadAloud::voiceReady() {
    if (!preparing_)
        return;
    preparing_ = false;
    preparedFor_ = preparingFor_;
    // The interface language changed meanwhile.
    if (preparedFor_ != voiceLanguage() && (reading() || settings_.readAnswersAloud())) {
        prepareVoice();
        return;
    }
    // Says what was queued while the voice was starting; with nothing queued it does nothing.
    sayNext();
}

void ReadAloud::setLocalizationManager(config::LocalizationManager* manager) {
    localizationManager_ = manager;
}

void ReadAloud::toggle(int row) {
    if (row == readingRow_) {
        stop();
        return;
    }
    // Ends a reading of another row, and drops a streamed answer that was wanted but not yet
    // begun.
    stop();
    if (row < 0 || row >= rows_.rowCount() || rowText(row).isEmpty() || !begin(row))
        return;
    // Set only after begin(), since a failure in there runs stop(), which clears it. A row that is
    // still streaming gives its complete pieces now and the rest through followStream().
    following_ = session_.requestRunning() && row == lastAnswerRow();
    takePieces(!following_);
    // A text with nothing to say queues no piece, so no voiceFinished() would come to end the
    // reading.
    if (!following_ && !saying_ && waiting_.isEmpty())
        finishReading();
}

// Leaves preparing_ and preparedFor_ alone: an engine that is starting goes on, and the next
// reading can use it.
void ReadAloud::stop() {
    streamWanted_ = false;
    following_ = false;
    talkAfter_ = false;
    // A voice that fell back to another for a reading hears that the reading is over.
    if ((saying_ || reading()) && voice_)
        voice_->stop();
    saying_ = false;
    waiting_.clear();
    setSpoken({});
    setReadingRow(-1);
    session_.setSpeaking(false);
}

void ReadAloud::endTalkMode() {
    talkAfter_ = false;
}

void ReadAloud::requestRunningChanged() {
    // With rows 0 to 3 present this becomes 4, so the earlier answer in row 3 is not taken for the
    // new one.
    if (session_.requestRunning())
        firstNewRow_ = rows_.rowCount();
    updateStreamingRow();
    // Not requestEnded: an older request, cancelled by this one, reports its end late.
    if (!session_.requestRunning()) {
        streamEnded();
        return;
    }
    warmUp();
    // The prompt's row and its answer's come after the rows there were at the start.
    streamWanted_ = settings_.readAnswersAloud();
}

void ReadAloud::followStream() {
    if (streamWanted_) {
        const int row = lastAnswerRow();
        // The last row is still the prompt (-1) or an older answer: streamWanted_ stays set and
        // the next change of the rows tries again.
        if (row < firstNewRow_)
            return;
        streamWanted_ = false;
        if (!begin(row))
            return;
        following_ = true;
        talkAfter_ = true;
    }
    if (following_)
        takePieces(false);
}

void ReadAloud::streamEnded() {
    streamWanted_ = false;
    if (!following_)
        return;
    // Cleared before the last pieces are taken, so that voiceFinished() ends the reading once the
    // queue is empty.
    following_ = false;
    takePieces(true);
    if (!saying_ && waiting_.isEmpty())
        finishReading();
}

bool ReadAloud::begin(int row) {
    if (!voice_) {
        fail(SpeechProblem::NoEngine);
        return false;
    }
    // Its positions belong to the text read before; a new row is taken from the start.
    spokenText_ = {};
    waiting_.clear();
    setReadingRow(row);
    session_.setSpeaking(true);
    // A voice may answer at once, and may fail at once.
    prepareVoice();
    // fail() sets the reading row back to -1, so false tells the caller that the reading is
    // already over.
    return reading();
}

void ReadAloud::takePieces(bool ended) {
    // The whole text is passed each time, as spokenText_ remembers how far it got. From "Yes. It
    // is" it gives "Yes." at once, and "It is" only when ended is true.
    const QString text = rowText(readingRow_);
    for (const SpokenText::Piece& piece : spokenText_.take(text, ended))
        waiting_ << (piece.kind == SpokenText::Piece::Kind::Code
                         ? interfaceText(localizationManager_, "watch_read_aloud_code",
                                         "Code block.")
                         : piece.words);
    sayNext();
}

void ReadAloud::sayNext() {
    // One piece is said at a time. Each event that lifts one of these conditions calls here again,
    // so returning loses nothing.
    if (saying_ || preparing_ || waiting_.isEmpty() || !voice_ || !reading())
        return;
    // Read for each piece, so a changed rate is heard from the next piece on.
    voice_->setRate(settings_.rate());
    saying_ = true;
    begun_ = false;
    const quint64 serial = ++said_;
    const QString words = waiting_.takeFirst();
    // Set before say(), because voiceStarted() works out its time limit from spoken_.
    setSpoken(words);
    platform::mainQueue().postAfter(kLongestSilentStart, this, [this, serial] {
        if (saying_ && !begun_ && serial == said_)
            fail(SpeechProblem::NotResponding);
    });
    voice_->say(words);
}

void ReadAloud::voiceStarted() {
    if (!saying_ || begun_)
        return;
    begun_ = true;
    // Without a sound output speech-dispatcher begins a text and never ends it.
    platform::mainQueue().postAfter(longestSaying(spoken_), this, [this, serial = said_] {
        if (saying_ && serial == said_)
            fail(SpeechProblem::NotResponding);
    });
    // The voice speaks: whatever kept it from doing so before is gone.
    lastProblem_.reset();
    setNotice({});
}

void ReadAloud::voiceFinished() {
    // A piece that was stopped may still report its end; that must not move the queue on.
    if (!saying_)
        return;
    saying_ = false;
    setSpoken({});
    // While the answer streams, an empty queue only pauses the reading: followStream() brings the
    // next piece.
    if (!waiting_.isEmpty())
        sayNext();
    else if (!following_)
        finishReading();
}

void ReadAloud::voiceFailed(SpeechProblem problem) {
    if (!saying_ && !preparing_)
        return;
    // Worked out before preparing_ is cleared. If "de" was being prepared and the language is now
    // "en", the failure shows no notice and "en" is tried instead.
    const bool stale = preparing_ && preparingFor_ != voiceLanguage();
    preparing_ = false;
    preparedFor_.reset();
    // What stood in the way of another language says nothing of this one.
    if (stale) {
        if (reading() || settings_.readAnswersAloud())
            prepareVoice();
        return;
    }
    fail(problem);
}

void ReadAloud::finishReading() {
    if (!reading())
        return;
    // Read before stop(), which clears talkAfter_. The signal follows stop(), so its receivers
    // find the reading over.
    const bool talk = talkAfter_ && settings_.readAnswersAloud();
    stop();
    if (talk)
        emit talkTurn();
}

void ReadAloud::fail(SpeechProblem problem) {
    stop();
    const TextKey reason =
        problem == SpeechProblem::NoEngine
            ? TextKey{"watch_read_aloud_no_engine", "no speech engine"}
        : problem == SpeechProblem::NoVoice
            ? TextKey{"watch_read_aloud_no_voice", "no voice for this language"}
        : problem == SpeechProblem::NoSound
            ? TextKey{"watch_read_aloud_no_sound", "no sound output"}
            : TextKey{"watch_read_aloud_not_responding", "the speech engine does not respond"};
    setNotice(interfaceText(localizationManager_, "watch_read_aloud_unavailable",
                            "Read-aloud is not available") +
              QStringLiteral(": ") + interfaceText(localizationManager_, reason));
    // The notice is shown for each failure, the diagnostic only when the problem differs from the
    // last one. Once a voice has started speaking, the same problem is written again.
    if (lastProblem_ == problem)
        return;
    lastProblem_ = problem;
    platform::diagnostic(QStringLiteral("Read-aloud is not available: ") +
                         diagnosticReason(problem, voiceLanguage()));
}

QString ReadAloud::rowText(int row) const {
    return rows_.data(rows_.index(row, 0), roleOf(rows_, "text")).toString();
}

// Looks at the last row only: when that is the user's or an image, no earlier answer is searched
// for.
int ReadAloud::lastAnswerRow() const {
    const int row = rows_.rowCount() - 1;
    if (row < 0)
        return -1;
    const QModelIndex index = rows_.index(row, 0);
    const bool answer = rows_.data(index, roleOf(rows_, "writer")).toString() != u"user" &&
                        rows_.data(index, roleOf(rows_, "type")).toString() != u"image";
    return answer ? row : -1;
}

void ReadAloud::updateStreamingRow() {
    const int row = lastAnswerRow();
    // With firstNewRow_ at 4, an answer in row 5 gives 5 while the request runs, and -1 once it
    // ends.
    const int streaming = session_.requestRunning() && row >= firstNewRow_ ? row : -1;
    if (streamingRow_ == streaming)
        return;
    streamingRow_ = streaming;
    emit streamingRowChanged();
}

void ReadAloud::setReadingRow(int row) {
    if (readingRow_ == row)
        return;
    readingRow_ = row;
    emit readingRowChanged();
}

void ReadAloud::setSpoken(const QString& words) {
    // Two equal sentences in a row are still both announced, as voiceFinished() empties spoken_
    // between them.
    if (spoken_ == words)
        return;
    spoken_ = words;
    emit spokenChanged();
}

void ReadAloud::setNotice(const QString& notice) {
    if (notice_ == notice)
        return;
    notice_ = notice;
    emit noticeChanged();
}

} // namespace ui
