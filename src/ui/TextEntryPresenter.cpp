// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TextEntryPresenter.h"

#include "platform/OwnedCallback.h"

namespace ui {

using speech::Dictation;

// Runs one request for text at a time, from present() to complete(); pending_ holds the waiting
// callback and also tells whether the sheet is open. Signals from the dictation count only while
// listening_ is set, so each path that ends listening lowers that flag before it goes on.
// Recognised words are joined to the text the field held before and kept in dictatedText_. The end
// of an utterance then decides between sending, closing the sheet and turning to the keyboard.
TextEntryPresenter::TextEntryPresenter(QObject* parent) : QObject(parent) {}

void TextEntryPresenter::setDictation(Dictation* dictation) {
    if (dictation_ == dictation)
        return;
    // Comes before the pointer changes, so that the cancel reaches the old dictation and not the
    // new one.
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

void TextEntryPresenter::setInterfaceLanguage(const QString& code) {
    if (interfaceLanguage_ == code)
        return;
    interfaceLanguage_ = code;
    emit interfaceLanguageChanged();
    // Sent even when the answer stays the same, as from "en" to "en-GB".
    emit dictationAvailableChanged();
}

bool TextEntryPresenter::dictationAvailable() const {
    if (!dictation_)
        return false;
    // "en", "en-GB" and "en_US" are all English; no language yet is taken as the default.
    const QString primary = interfaceLanguage_.section(QLatin1Char('-'), 0, 0)
                                .section(QLatin1Char('_'), 0, 0)
                                .toLower();
    return primary.isEmpty() || primary == dictation_->language();
}

void TextEntryPresenter::present(const QObject* owner, Completion done, Input input) {
    if (pending_)
        complete(std::nullopt);
    pending_ = platform::ownedCallback<const std::optional<QVariantList>&>(owner, std::move(done));
    setDictatedText({});
    setNotice({});
    // Kept here because the next step turns Reply into Voice, and the difference would be lost.
    closeOnSilence_ = input == Input::Reply;
    if (input == Input::Reply)
        input = Input::Voice;
    emit presentedChanged();
    // A dictation that does not fit the language leads to the keyboard with a notice; no dictation
    // at all leads there without one.
    if (input == Input::Voice && dictationAvailable())
        listen({});
    else if (input == Input::Voice && dictation_)
        offerKeyboard(tr("Dictation is English only"));
    else
        emit keyboardRequested();
}

void TextEntryPresenter::complete(const std::optional<QVariantList>& results) {
    if (!pending_)
        return;
    stopListening();
    // Taken out first: the completion may present the sheet again.
    Completion done = std::exchange(pending_, {});
    emit presentedChanged();
    done(results);
}

// While listening, `text` is not used: the utterance may still gain words. The dictation is asked
// to finish, and dictationStateChanged() then sends dictatedText_, which begins with what the
// field held when listening started.
void TextEntryPresenter::submit(const QString& text) {
    if (!listening_) {
        complete(QVariantList{text});
        return;
    }
    submitWhenFinished_ = true;
    dictation_->finish();
}

void TextEntryPresenter::cancel() {
    complete(std::nullopt);
}

void TextEntryPresenter::listen(const QString& text) {
    if (!pending_ || !dictationAvailable())
        return;
    // Silence must not close a sheet that holds the user's words.
    if (!text.isEmpty())
        closeOnSilence_ = false;
    textBeforeWords_ = text;
    submitWhenFinished_ = false;
    setNotice({});
    setDictatedText(text);
    setListening(true);
    dictation_->start();
}

void TextEntryPresenter::useKeyboard() {
    stopListening();
    emit keyboardRequested();
}

void TextEntryPresenter::stopListening() {
    if (!listening_)
        return;
    submitWhenFinished_ = false;
    // Lowered before cancel(), so that a state change raised by the cancel is ignored and cannot
    // close the sheet or show a notice.
    setListening(false);
    if (dictation_)
        dictation_->cancel();
}

void TextEntryPresenter::offerKeyboard(const QString& notice) {
    setNotice(notice);
    emit keyboardRequested();
}

void TextEntryPresenter::dictationStateChanged() {
    if (!listening_)
        return;
    switch (dictation_->state()) {
    case Dictation::State::Finished: {
        const QString words = dictation_->words();
        const bool submit = std::exchange(submitWhenFinished_, false);
        setListening(false);
        // Text that was in the field before is sent even when no new words came; blank text falls
        // through to the silence cases. Words without a waiting submit match no branch: the sheet
        // stays open with them in the field.
        if (submit && !dictatedText_.trimmed().isEmpty())
            complete(QVariantList{dictatedText_});
        else if (words.isEmpty() && closeOnSilence_)
            complete(std::nullopt);
        else if (words.isEmpty())
            offerKeyboard(tr("No words were heard"));
        break;
    }
    case Dictation::State::Failed:
        submitWhenFinished_ = false;
        setListening(false);
        offerKeyboard(dictation_->problem());
        break;
    case Dictation::State::Idle:
    case Dictation::State::Listening:
    case Dictation::State::Finishing:
        break;
    }
}

void TextEntryPresenter::dictationWordsChanged() {
    if (!listening_)
        return;
    const QString words = dictation_->words();
    // Built afresh from textBeforeWords_ each time, so revised words replace earlier ones. "Buy
    // milk" and "and eggs" get a space between them; "Buy " already ends in one and gets none.
    const bool joined =
        textBeforeWords_.isEmpty() || words.isEmpty() || textBeforeWords_.back().isSpace();
    setDictatedText(textBeforeWords_ + (joined ? QString() : QStringLiteral(" ")) + words);
}

void TextEntryPresenter::setListening(bool listening) {
    if (listening_ == listening)
        return;
    listening_ = listening;
    emit listeningChanged();
    // hearingSpeech() depends on listening_ as well, so its value may have changed too.
    emit hearingSpeechChanged();
}

void TextEntryPresenter::setDictatedText(const QString& text) {
    if (dictatedText_ == text)
        return;
    dictatedText_ = text;
    emit dictatedTextChanged();
}

void TextEntryPresenter::setNotice(const QString& notice) {
    if (notice_ == notice)
        return;
    notice_ = notice;
    emit noticeChanged();
}

} // namespace ui
