// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech/DictationProblem.h"
#include "ui/common/LocalizedText.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <utility>

namespace config {
class LocalizationManager;
}

namespace ui {

// The texts of the text-entry sheet in the interface language: its labels, and the lines
// that say why dictation did not give the words.
class SheetTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the text-entry sheet")
    Q_PROPERTY(ui::LocalizedText* listening READ listening CONSTANT)
    Q_PROPERTY(ui::LocalizedText* speakNow READ speakNow CONSTANT)
    Q_PROPERTY(ui::LocalizedText* keyboardTitle READ keyboardTitle CONSTANT)
    Q_PROPERTY(ui::LocalizedText* speakTitle READ speakTitle CONSTANT)
    Q_PROPERTY(ui::LocalizedText* cancelTitle READ cancelTitle CONSTANT)
    Q_PROPERTY(ui::LocalizedText* doneTitle READ doneTitle CONSTANT)
    Q_PROPERTY(ui::LocalizedText* transcribing READ transcribing CONSTANT)
    Q_PROPERTY(ui::LocalizedText* preparingModel READ preparingModel CONSTANT)

public:
    explicit SheetTexts(QObject* parent = nullptr);

    void setLocalizationManager(config::LocalizationManager* manager);

    LocalizedText* listening() const { return listening_; }
    LocalizedText* speakNow() const { return speakNow_; }
    LocalizedText* keyboardTitle() const { return keyboardTitle_; }
    LocalizedText* speakTitle() const { return speakTitle_; }
    LocalizedText* cancelTitle() const { return cancelTitle_; }
    LocalizedText* doneTitle() const { return doneTitle_; }
    // The recording is with the chat service.
    LocalizedText* transcribing() const { return transcribing_; }
    // The service prepares the model that transcribes: its percentage goes into %1.
    LocalizedText* preparingModel() const { return preparingModel_; }

    // The interface is in a language the recogniser does not understand.
    LocalizedText* otherLanguage() const { return otherLanguage_; }
    // The chat service gave no words for the recording, and there are no offline ones.
    LocalizedText* notTranscribed() const { return notTranscribed_; }
    // The utterance ended without a word.
    LocalizedText* noWords() const { return noWords_; }
    // Why the dictation failed; nullptr for DictationProblem::None.
    LocalizedText* problem(speech::DictationProblem problem) const;

private:
    LocalizedText* listening_;
    LocalizedText* speakNow_;
    LocalizedText* keyboardTitle_;
    LocalizedText* speakTitle_;
    LocalizedText* cancelTitle_;
    LocalizedText* doneTitle_;
    LocalizedText* transcribing_;
    LocalizedText* preparingModel_;
    LocalizedText* notTranscribed_;
    LocalizedText* otherLanguage_;
    LocalizedText* noWords_;
    QList<std::pair<speech::DictationProblem, LocalizedText*>> problems_;
};

} // namespace ui
