// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/Dictation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace ui {

// The text-entry sheet of the watch: a screen asks it for text and gets back the list of
// results, or nothing when the user cancelled. The QML sheet shows itself while
// `presented` is true and answers through submit() or cancel().
//
// With a dictation, the sheet can take the text by voice: it listens, shows the words as
// they are recognised and keeps them in the field, where the keyboard can edit them. The
// keyboard is taken instead when the user types, when dictation cannot serve (no
// microphone, no model, another interface language: `notice` says so in one line) and
// when the user asks for it.
class TextEntryPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool presented READ presented NOTIFY presentedChanged)
    Q_PROPERTY(
        speech::Dictation* dictation READ dictation WRITE setDictation NOTIFY dictationChanged)
    Q_PROPERTY(QString interfaceLanguage READ interfaceLanguage WRITE setInterfaceLanguage NOTIFY
                   interfaceLanguageChanged)
    Q_PROPERTY(bool dictationAvailable READ dictationAvailable NOTIFY dictationAvailableChanged)
    Q_PROPERTY(bool listening READ listening NOTIFY listeningChanged)
    Q_PROPERTY(bool hearingSpeech READ hearingSpeech NOTIFY hearingSpeechChanged)
    Q_PROPERTY(QString dictatedText READ dictatedText NOTIFY dictatedTextChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    using Completion = std::function<void(const std::optional<QVariantList>&)>;
    // How the sheet takes the text when it opens: a tap asks for the voice, a key press
    // for the keyboard. A reply (talk mode, after an answer was read aloud) listens too, and
    // silence without words closes the sheet again.
    enum class Input { Keyboard, Voice, Reply };

    explicit TextEntryPresenter(QObject* parent = nullptr);

    bool presented() const { return static_cast<bool>(pending_); }
    speech::Dictation* dictation() const { return dictation_; }
    void setDictation(speech::Dictation* dictation);
    QString interfaceLanguage() const { return interfaceLanguage_; }
    void setInterfaceLanguage(const QString& code);
    // A dictation is there and understands the interface language.
    bool dictationAvailable() const;
    bool listening() const { return listening_; }
    bool hearingSpeech() const { return listening_ && dictation_ && dictation_->hearingSpeech(); }
    QString dictatedText() const { return dictatedText_; }
    QString notice() const { return notice_; }

    // Shows the sheet. A sheet that is still open is closed first as cancelled. `done` is
    // dropped when `owner` is gone by the time the sheet closes.
    void present(const QObject* owner, Completion done, Input input = Input::Keyboard);
    // Closes the sheet and hands `results` (nothing: cancelled) to the waiting screen.
    void complete(const std::optional<QVariantList>& results);

    // Sends `text`; while listening, the words of the utterance once it ends.
    Q_INVOKABLE void submit(const QString& text);
    Q_INVOKABLE void cancel();
    // Listens for words to add after `text`.
    Q_INVOKABLE void listen(const QString& text);
    // Stops listening, keeping the words heard so far, and hands over to the keyboard.
    Q_INVOKABLE void useKeyboard();

signals:
    void presentedChanged();
    void dictationChanged();
    void interfaceLanguageChanged();
    void dictationAvailableChanged();
    void listeningChanged();
    void hearingSpeechChanged();
    void dictatedTextChanged();
    void noticeChanged();
    // The field should take the focus, which brings up the on-screen keyboard.
    void keyboardRequested();

private:
    void dictationStateChanged();
    void dictationWordsChanged();
    void stopListening();
    void offerKeyboard(const QString& notice);
    void setListening(bool listening);
    void setDictatedText(const QString& text);
    void setNotice(const QString& notice);

    Completion pending_;
    QPointer<speech::Dictation> dictation_;
    QString interfaceLanguage_;
    bool listening_ = false;
    bool submitWhenFinished_ = false;
    bool closeOnSilence_ = false;
    // What was in the field when listening began; the words are added after it.
    QString textBeforeWords_;
    QString dictatedText_;
    QString notice_;
};

} // namespace ui
