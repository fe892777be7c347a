// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/entry/TextEntryPresenter.h"

#include "platform/OwnedCallback.h"

#include <QLocale>

namespace ui {

using speech::Dictation;

using speech::DictationProblem;

namespace {

// Why the dictation failed, in words; no text for DictationProblem::None.
TextKey problemText(DictationProblem problem) {
    // Without a default label, a compiler that warns about unhandled enum values can point here
    // when a problem is added. None leaves the switch and gets a TextKey without a key, which
    // notice() shows as an empty line.
    switch (problem) {
    case DictationProblem::NoMicrophone:
        return {"watch_dictation_no_microphone", "No microphone found"};
    case DictationProblem::MicrophoneUnopened:
        return {"watch_dictation_microphone_unopened", "The microphone cannot be opened"};
    case DictationProblem::MicrophoneFormatUnreadable:
        return {"watch_dictation_microphone_format",
                "The microphone gives audio in a form that cannot be read"};
    case DictationProblem::MicrophoneStopped:
        return {"watch_dictation_microphone_stopped", "The microphone stopped giving audio"};
    case DictationProblem::SoundSystemFailed:
        return {"watch_dictation_sound_system_failed", "The sound system failed while listening"};
    case DictationProblem::NoSound:
        return {"watch_dictation_no_sound", "The microphone gives no sound"};
    case DictationProblem::ModelMissing:
        return {"watch_dictation_model_missing", "The English speech model is not installed"};
    case DictationProblem::ModelUnreadable:
        return {"watch_dictation_model_unreadable", "The English speech model cannot be read"};
    case DictationProblem::RecordingUnreadable:
        return {"watch_dictation_recording_unreadable", "The recording cannot be read"};
    case DictationProblem::None:
        break;
    }
    return {};
}

} // namespace

TextEntryPresenter::TextEntryPresenter(QObject* parent) : QObject(parent) {}

void TextEntryPresenter::setLocalizationManager(config::LocalizationManager* manager) {
    if (localizationManager_ == manager)
        return;
    // The old manager may live on; left connected, its changes would still raise signals here.
    if (localizationManager_)
        disconnect(localizationManager_, nullptr, this, nullptr);
    localizationManager_ = manager;
    if (localizationManager_)
        connect(localizationManager_, &config::LocalizationManager::localizationModelChanged, this,
                [this] {
                    // Both lines are looked up when read, so telling that they changed is enough
                    // to show them in the new language.
                    emit noticeChanged();
                    emit transcribingLineChanged();
                });
    emit localizationManagerChanged();
    emit noticeChanged();
    emit transcribingLineChanged();
}

void TextEntryPresenter::setDictation(Dictation* dictation) {
    if (dictation_ == dictation)
        return;
    // Must come before the swap: stopListening() cancels through dictation_, which still has to be
    // the old one.
    stopListening();
    if (dictation_)
        dictation_->disconnect(this);
    dictation_ = dictation;
    if (dictation_) {
        connect(dictation_, &Dictation::stateChanged, this,
                &TextEntryPresenter::dictationStateChanged);
        connect(dictation_, &Dictation::wordsChanged, this,
                &TextEntryPresenter::dictationWordsChanged);
        connect(dictation_, &Dictation::hearingSpeechChanged, this,
                &TextEntryPresenter::hearingSpeechChanged);
    }
    emit dictationChanged();
    emit dictationAvailableChanged();
}

void TextEntryPresenter::setTranscriber(speech::RecordingTranscriber* transcriber) {
    if (transcriber_ == transcriber)
        return;
    // The old transcriber is told to abandon its recording while transcriber_ still points to it.
    stopTranscribing();
    if (transcriber_)
        transcriber_->disconnect(this);
    transcriber_ = transcriber;
    if (transcriber_) {
        // Whether the service is active decides dictationAvailable() in languages the offline
        // recogniser lacks, so the change is passed on as that signal.
        connect(transcriber_, &speech::RecordingTranscriber::activeChanged, this,
                &TextEntryPresenter::dictationAvailableChanged);
        connect(transcriber_, &speech::RecordingTranscriber::transcribed, this,
                &TextEntryPresenter::transcribed);
        connect(transcriber_, &speech::RecordingTranscriber::failed, this,
                &TextEntryPresenter::transcriptionFailed);
        connect(transcriber_, &speech::RecordingTranscriber::preparingPercentChanged, this,
                &TextEntryPresenter::transcribingLineChanged);
    }
    emit transcriberChanged();
    emit dictationAvailableChanged();
}

bool TextEntryPresenter::transcriptionActive() const {
    return transcriber_ && transcriber_->active();
}

bool TextEntryPresenter::offlineWordsShown() const {
    // No language yet is taken as the default.
    const QString primary = interfacePrimaryLanguage();
    // With a recogniser for "en", the interface codes "en-GB" and "" give true and "de" gives
    // false. True also means that dictation_ is set, which callers rely on when they read its
    // words.
    return dictation_ && (primary.isEmpty() || primary == dictation_->language());
}

void TextEntryPresenter::setInterfaceLanguage(const QString& code) {
    if (interfaceLanguage_ == code)
        return;
    interfaceLanguage_ = code;
    emit interfaceLanguageChanged();
    emit dictationAvailableChanged();
}

QString TextEntryPresenter::interfacePrimaryLanguage() const {
    // "en", "en-GB" and "en_US" are all English.
    return interfaceLanguage_.section(QLatin1Char('-'), 0, 0)
        .section(QLatin1Char('_'), 0, 0)
        .toLower();
}

bool TextEntryPresenter::dictationAvailable() const {
    // A transcriber alone is not enough, since the recording it sends comes from the dictation.
    return offlineWordsShown() || (dictation_ && transcriptionActive());
}

QString TextEntryPresenter::keyboardLocale() const {
    // The language's main country ("de" is de_DE, "tr" tr_TR); no language yet, or one Qt
    // does not know, types in US English.
    const QLocale locale(interfacePrimaryLanguage());
    return locale.language() == QLocale::C ? QStringLiteral("en_US") : locale.name();
}

void TextEntryPresenter::present(const QObject* owner, Completion done, Input input) {
    // The earlier screen gets its empty answer before its callback is overwritten.
    if (pending_)
        complete(std::nullopt);
    pending_ = platform::ownedCallback<const std::optional<QString>&>(owner, std::move(done));
    setDictatedText({});
    setNotice({});
    // Read before Reply is folded into Voice below, as the two differ only in this flag.
    closeOnSilence_ = input == Input::Reply;
    if (input == Input::Reply)
        input = Input::Voice;
    emit presentedChanged();
    // Voice without any dictation falls through to the plain keyboard; the notice is for a
    // dictation that is there but cannot serve the language.
    if (input == Input::Voice && dictationAvailable())
        listen({});
    else if (input == Input::Voice && dictation_)
        offerKeyboard({"watch_dictation_english_only", "Dictation is English only"});
    else
        emit keyboardRequested();
}

void TextEntryPresenter::complete(const std::optional<QString>& text) {
    if (!pending_)
        return;
    // Both are stopped while the sheet still counts as presented, so late signals from either find
    // their flag off and are ignored.
    stopListening();
    stopTranscribing();
    // Taken out first: the completion may present the sheet again.
    Completion done = std::exchange(pending_, {});
    emit presentedChanged();
    done(text);
}

// While an utterance is listened to or transcribed, `text` is not used: wordsFinal() sends the
// field's dictated text once the words are final. Otherwise `text` goes out at once.
void TextEntryPresenter::submit(const QString& text) {
    if (transcribing_) {
        submitWhenFinished_ = true;
        return;
    }
    if (!listening_) {
        complete(text);
        return;
    }
    // Set before finish(), so it already holds if the dictation reports its end from within that
    // call.
    submitWhenFinished_ = true;
    dictation_->finish();
}

void TextEntryPresenter::cancel() {
    complete(std::nullopt);
}

void TextEntryPresenter::listen(const QString& text) {
    if (!pending_ || !dictationAvailable())
        return;
    // Words of an earlier recording must not arrive in the middle of the new utterance.
    stopTranscribing();
    // Silence must not close a sheet that holds the user's words.
    if (!text.isEmpty())
        closeOnSilence_ = false;
    textBeforeWords_ = text;
    submitWhenFinished_ = false;
    setNotice({});
    setDictatedText(text);
    // Set before start(), because dictationStateChanged() ignores whatever is reported while
    // listening_ is false, a failure to start included.
    setListening(true);
    dictation_->setKeepsRecording(transcriptionActive());
    dictation_->start();
}

void TextEntryPresenter::useKeyboard() {
    stopListening();
    // The offline words so far stay in the field.
    stopTranscribing();
    emit keyboardRequested();
}

void TextEntryPresenter::stopListening() {
    if (!listening_)
        return;
    // A Done pressed for this utterance ends with it. listening_ is cleared before cancel() so
    // that state changes the call causes are ignored.
    submitWhenFinished_ = false;
    setListening(false);
    if (dictation_)
        dictation_->cancel();
}

void TextEntryPresenter::offerKeyboard(TextKey notice) {
    setNotice(notice);
    emit keyboardRequested();
}

void TextEntryPresenter::dictationStateChanged() {
    if (!listening_)
        return;
    switch (dictation_->state()) {
    case Dictation::State::Finished: {
        // An empty recording is not sent; the offline words then decide, as they do without an
        // active transcriber.
        const QByteArray recording = dictation_->takeRecording();
        if (transcriptionActive() && !recording.isEmpty()) {
            // submitWhenFinished_ is left as it is, so a Done pressed while listening still sends
            // the text after the transcription. transcribing_ is set before the call, since an
            // answer that finds it false is dropped.
            setListening(false);
            setTranscribing(true);
            transcriber_->transcribe(recording, interfacePrimaryLanguage());
            break;
        }
        wordsFinal(offlineWordsShown() ? dictation_->words() : QString());
        break;
    }
    case Dictation::State::Failed:
        submitWhenFinished_ = false;
        setListening(false);
        offerKeyboard(problemText(dictation_->problem()));
        break;
    case Dictation::State::Idle:
    case Dictation::State::Listening:
    case Dictation::State::Finishing:
        break;
    }
}

void TextEntryPresenter::wordsFinal(const QString& words) {
    // Read and cleared in one step, so the request serves one utterance only.
    const bool submit = std::exchange(submitWhenFinished_, false);
    setListening(false);
    // Tests the whole field, not just the new words: with "Hello" typed before a silent utterance,
    // Done still sends "Hello". Words that came without Done stay in the field and the sheet stays
    // open.
    if (submit && !dictatedText_.trimmed().isEmpty())
        complete(dictatedText_);
    else if (words.isEmpty() && closeOnSilence_)
        complete(std::nullopt);
    else if (words.isEmpty())
        offerKeyboard({"watch_dictation_no_words", "No words were heard"});
}

void TextEntryPresenter::transcribed(const QString& words) {
    if (!transcribing_)
        return;
    setTranscribing(false);
    const QString offline = offlineWordsShown() ? dictation_->words() : QString();
    // An empty answer leaves the field alone, so offline words already shown there stay and count
    // as the result.
    if (!words.isEmpty())
        showWords(words);
    wordsFinal(words.isEmpty() ? offline : words);
}

void TextEntryPresenter::transcriptionFailed() {
    if (!transcribing_)
        return;
    setTranscribing(false);
    const QString offline = offlineWordsShown() ? dictation_->words() : QString();
    // The offline words are in the field already; passing them on lets a waiting Done send them
    // despite the failure.
    if (!offline.isEmpty()) {
        wordsFinal(offline);
        return;
    }
    submitWhenFinished_ = false;
    offerKeyboard({"watch_dictation_not_transcribed", "Dictation could not be transcribed"});
}

void TextEntryPresenter::stopTranscribing() {
    if (!transcribing_)
        return;
    submitWhenFinished_ = false;
    // Cleared before abandon(), so a result or failure raised by that call is ignored.
    setTranscribing(false);
    if (transcriber_)
        transcriber_->abandon();
}

void TextEntryPresenter::dictationWordsChanged() {
    if (listening_ && offlineWordsShown())
        showWords(dictation_->words());
}

void TextEntryPresenter::showWords(const QString& words) {
    // Builds the field anew from the text before the utterance, so each update replaces the last
    // one. "See you" and "tomorrow" give "See you tomorrow"; after "See you " no second space is
    // added, and without words no space is left at the end.
    const bool joined =
        textBeforeWords_.isEmpty() || words.isEmpty() || textBeforeWords_.back().isSpace();
    setDictatedText(textBeforeWords_ + (joined ? QString() : QStringLiteral(" ")) + words);
}

QString TextEntryPresenter::transcribingLine() const {
    if (!transcribing_)
        return {};
    const int percent = transcriber_ ? transcriber_->preparingPercent() : -1;
    // Zero already counts as progress and shows "0 %"; a negative value gives the plain line.
    return percent >= 0
               ? interfaceText(localizationManager_, "watch_preparing_model",
                               "Preparing the model… %1 %")
                     .arg(percent)
               : interfaceText(localizationManager_, "watch_transcribing", "Transcribing…");
}

void TextEntryPresenter::setTranscribing(bool transcribing) {
    if (transcribing_ == transcribing)
        return;
    transcribing_ = transcribing;
    emit transcribingChanged();
    emit transcribingLineChanged();
}

void TextEntryPresenter::setListening(bool listening) {
    if (listening_ == listening)
        return;
    listening_ = listening;
    emit listeningChanged();
    // hearingSpeech() is false unless listening, so its value can change here too.
    emit hearingSpeechChanged();
}

void TextEntryPresenter::setDictatedText(const QString& text) {
    if (dictatedText_ == text)
        return;
    dictatedText_ = text;
    emit dictatedTextChanged();
}

QString TextEntryPresenter::notice() const {
    return notice_.key ? interfaceText(localizationManager_, notice_) : QString();
}

void TextEntryPresenter::setNotice(TextKey notice) {
    // Compares the keys' characters, not their addresses. qstrcmp takes null as well, so clearing
    // a notice that is already empty emits nothing.
    if (qstrcmp(notice_.key, notice.key) == 0)
        return;
    notice_ = notice;
    emit noticeChanged();
}

} // namespace ui
