// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/entry/SheetTexts.h"

namespace ui {

namespace {

using speech::DictationProblem;

// Pairs a dictation problem with the key of its line and the English text for it. The rows are
// plain C strings, which lets the table be constexpr; the constructor turns each row into a
// LocalizedText, and problem() later finds that object by its code.
struct ProblemText {
    DictationProblem problem;
    const char* key;
    const char* fallback;
};

// DictationProblem::None has no row, so problem() gives nullptr for it. A problem added to the
// enum needs a row here, or it is answered in the same way.
constexpr ProblemText problemTexts[] = {
    {DictationProblem::NoMicrophone, "watch_dictation_no_microphone", "No microphone found"},
    {DictationProblem::MicrophoneUnopened, "watch_dictation_microphone_unopened",
     "The microphone cannot be opened"},
    {DictationProblem::MicrophoneFormatUnreadable, "watch_dictation_microphone_format",
     "The microphone gives audio in a form that cannot be read"},
    {DictationProblem::MicrophoneStopped, "watch_dictation_microphone_stopped",
     "The microphone stopped giving audio"},
    {DictationProblem::SoundSystemFailed, "watch_dictation_sound_system_failed",
     "The sound system failed while listening"},
    {DictationProblem::NoSound, "watch_dictation_no_sound", "The microphone gives no sound"},
    {DictationProblem::ModelMissing, "watch_dictation_model_missing",
     "The English speech model is not installed"},
    {DictationProblem::ModelUnreadable, "watch_dictation_model_unreadable",
     "The English speech model cannot be read"},
    {DictationProblem::RecordingUnreadable, "watch_dictation_recording_unreadable",
     "The recording cannot be read"},
};

} // namespace

// Each text gets this object as its parent. That settles ownership, so nothing is deleted by hand,
// and it is also how setLocalizationManager() finds the texts: one made without this parent would
// be passed over.
SheetTexts::SheetTexts(QObject* parent)
    : QObject(parent), listening_(new LocalizedText(QStringLiteral("watch_listening"),
                                                    QStringLiteral("Listening…"), this)),
      speakNow_(
          new LocalizedText(QStringLiteral("watch_speak_now"), QStringLiteral("Speak now"), this)),
      keyboardTitle_(new LocalizedText(QStringLiteral("watch_keyboard_button"),
                                       QStringLiteral("Keyboard"), this)),
      speakTitle_(
          new LocalizedText(QStringLiteral("watch_speak_button"), QStringLiteral("Speak"), this)),
      cancelTitle_(
          new LocalizedText(QStringLiteral("watch_cancel_button"), QStringLiteral("Cancel"), this)),
      doneTitle_(
          new LocalizedText(QStringLiteral("watch_done_button"), QStringLiteral("Done"), this)),
      transcribing_(new LocalizedText(QStringLiteral("watch_transcribing"),
                                      QStringLiteral("Transcribing…"), this)),
      preparingModel_(new LocalizedText(QStringLiteral("watch_preparing_model"),
                                        QStringLiteral("Preparing the model… %1 %"), this)),
      notTranscribed_(new LocalizedText(QStringLiteral("watch_dictation_not_transcribed"),
                                        QStringLiteral("Dictation could not be transcribed"),
                                        this)),
      otherLanguage_(new LocalizedText(QStringLiteral("watch_dictation_english_only"),
                                       QStringLiteral("Dictation is English only"), this)),
      noWords_(new LocalizedText(QStringLiteral("watch_dictation_no_words"),
                                 QStringLiteral("No words were heard"), this)) {
    // problems_ keeps the order of the table and holds one text per row.
    for (const ProblemText& entry : problemTexts)
        problems_.append(
            {entry.problem, new LocalizedText(QString::fromUtf8(entry.key),
                                              QString::fromUtf8(entry.fallback), this)});
}

void SheetTexts::setLocalizationManager(config::LocalizationManager* manager) {
    // Walks the children instead of naming the members, so the labels and the problem lines are
    // reached alike and a new text needs no line here. A text nested deeper than a direct child
    // would be left out.
    for (LocalizedText* text : findChildren<LocalizedText*>(Qt::FindDirectChildrenOnly))
        text->setLocalizationManager(manager);
}

// A linear search is enough for nine rows. The text found stays owned by this object, so the
// caller must not delete it.
LocalizedText* SheetTexts::problem(DictationProblem problem) const {
    for (const auto& [code, text] : problems_)
        if (code == problem)
            return text;
    // Reached for a code without a row, so callers check the result before using it.
    return nullptr;
}

} // namespace ui
