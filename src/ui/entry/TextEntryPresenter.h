// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "config/LocalizationManager.h"
#include "speech/Dictation.h"
#include "speech/RecordingTranscriber.h"
#include "ui/common/InterfaceTexts.h"

#include <QObject>
#include <QPointer>
#include <QString>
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
// when the user asks for it. Every text it shows is in the interface language.
//
// With a transcriber that is active (the service offers it, the user allows it), the
// utterance's recording goes to the chat service when it ends, "Transcribing…" shows (or
// "Preparing the model… 43 %" while the service prepares it), and the service's words replace
// the offline ones; in a language the offline recogniser does
// not know they are the only words. When the service fails, the offline words stay, or the
// one line says so and the keyboard is offered.
class TextEntryPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool presented READ presented NOTIFY presentedChanged)
    Q_PROPERTY(
        speech::Dictation* dictation READ dictation WRITE setDictation NOTIFY dictationChanged)
    Q_PROPERTY(speech::RecordingTranscriber* transcriber READ transcriber WRITE setTranscriber
                   NOTIFY transcriberChanged)
    Q_PROPERTY(bool transcribing READ transcribing NOTIFY transcribingChanged)
    Q_PROPERTY(QString transcribingLine READ transcribingLine NOTIFY transcribingLineChanged)
    Q_PROPERTY(config::LocalizationManager* localizationManager READ localizationManager WRITE
                   setLocalizationManager NOTIFY localizationManagerChanged)
    Q_PROPERTY(QString interfaceLanguage READ interfaceLanguage WRITE setInterfaceLanguage NOTIFY
                   interfaceLanguageChanged)
    Q_PROPERTY(QString keyboardLocale READ keyboardLocale NOTIFY interfaceLanguageChanged)
    Q_PROPERTY(bool dictationAvailable READ dictationAvailable NOTIFY dictationAvailableChanged)
    Q_PROPERTY(bool listening READ listening NOTIFY listeningChanged)
    Q_PROPERTY(bool hearingSpeech READ hearingSpeech NOTIFY hearingSpeechChanged)
    Q_PROPERTY(QString dictatedText READ dictatedText NOTIFY dictatedTextChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    using Completion = std::function<void(const std::optional<QString>&)>;
    // How the sheet takes the text when it opens: a tap asks for the voice, a key press
    // for the keyboard. A reply (talk mode, after an answer was read aloud) listens too, and
    // silence without words closes the sheet again.
    enum class Input { Keyboard, Voice, Reply };

    explicit TextEntryPresenter(QObject* parent = nullptr);

    bool presented() const { return static_cast<bool>(pending_); }
    speech::Dictation* dictation() const { return dictation_; }
    void setDictation(speech::Dictation* dictation);
    speech::RecordingTranscriber* transcriber() const { return transcriber_; }
    void setTranscriber(speech::RecordingTranscriber* transcriber);
    // The utterance's recording is with the chat service.
    bool transcribing() const { return transcribing_; }
    // While transcribing: "Transcribing…", or how far the service's model is prepared.
    QString transcribingLine() const;
    config::LocalizationManager* localizationManager() const { return localizationManager_; }
    void setLocalizationManager(config::LocalizationManager* manager);
    QString interfaceLanguage() const { return interfaceLanguage_; }
    void setInterfaceLanguage(const QString& code);
    // The on-screen keyboard's layout for the interface language, as a locale name such as
    // "de_DE", so its keys and the name on its space bar match the screen.
    QString keyboardLocale() const;
    // A dictation is there and understands the interface language, itself or through the
    // chat service.
    bool dictationAvailable() const;
    bool listening() const { return listening_; }
    bool hearingSpeech() const { return listening_ && dictation_ && dictation_->hearingSpeech(); }
    QString dictatedText() const { return dictatedText_; }
    QString notice() const;

    // Shows the sheet. A sheet that is still open is closed first as cancelled. `done` is
    // dropped when `owner` is gone by the time the sheet closes.
    void present(const QObject* owner, Completion done, Input input = Input::Keyboard);
    // Closes the sheet and hands `text` (nothing: cancelled) to the waiting screen.
    void complete(const std::optional<QString>& text);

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
    void transcriberChanged();
    void transcribingChanged();
    void transcribingLineChanged();
    void localizationManagerChanged();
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
    bool transcriptionActive() const;
    // The offline recogniser understands the interface language, so its words show.
    bool offlineWordsShown() const;
    // The utterance's words are final: sends them when Done asked for it, or says that
    // there are none.
    void wordsFinal(const QString& words);
    void transcribed(const QString& words);
    void transcriptionFailed();
    void stopTranscribing();
    void showWords(const QString& words);
    void setTranscribing(bool transcribing);
    // The primary language of the interface language's code, in lower case.
    QString interfacePrimaryLanguage() const;
    void offerKeyboard(TextKey notice);
    void setListening(bool listening);
    void setDictatedText(const QString& text);
    void setNotice(TextKey notice);

    Completion pending_;
    QPointer<speech::Dictation> dictation_;
    QPointer<speech::RecordingTranscriber> transcriber_;
    QPointer<config::LocalizationManager> localizationManager_;
    QString interfaceLanguage_;
    bool listening_ = false;
    bool transcribing_ = false;
    bool submitWhenFinished_ = false;
    bool closeOnSilence_ = false;
    // What was in the field when listening began; the words are added after it.
    QString textBeforeWords_;
    QString dictatedText_;
    // The line shown under the field, looked up as the texts load; no key for none.
    TextKey notice_{};
};

} // namespace ui
