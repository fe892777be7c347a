// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/SettingsScreen.h"

#include "config/LocalizationManager.h"

namespace ui {

// Builds the settings list as rows of callbacks, so the model keeps no setting value of its own:
// data() asks each row's value function, and toggle() or choose() writes through setValue. A
// change reaches the view the other way round, from the signals of the settings object or the
// transcriber through valuesChanged(). Two rows are fixed, and showTranscriptionRow() puts at most
// one more after them. The lambdas hold readAloud by reference, so it must outlive this model.
SettingsScreen::SettingsScreen(ReadAloudSettings& readAloud, QObject* parent)
    : QAbstractListModel(parent) {
    using Speed = ReadAloudSettings::Speed;
    // The order of the options is their meaning: an option's position is cast to Speed and back,
    // so choosing "Faster" passes 2 to setSpeed. Reordering this list without the enum would set
    // the wrong speed.
    rows_ = {
        {TextKey{"watch_read_answers_aloud", "Read answers aloud"},
         {},
         [&readAloud] { return readAloud.readAnswersAloud() ? 1 : 0; },
         [&readAloud](int on) { readAloud.setReadAnswersAloud(on != 0); }},
        {TextKey{"watch_reading_speed", "Speed"},
         {TextKey{"watch_speed_slower", "Slower"}, TextKey{"watch_speed_normal", "Normal"},
          TextKey{"watch_speed_faster", "Faster"}},
         [&readAloud] { return int(readAloud.speed()); },
         [&readAloud](int option) { readAloud.setSpeed(Speed(option)); }},
    };
    connect(&readAloud, &ReadAloudSettings::readAnswersAloudChanged, this,
            &SettingsScreen::valuesChanged);
    connect(&readAloud, &ReadAloudSettings::speedChanged, this, &SettingsScreen::valuesChanged);
    // Prepared here but not yet in rows_; showTranscriptionRow() appends a copy when it is wanted.
    // The callbacks read transcriber_ at the time of the call, so the row follows a replaced
    // transcriber and reads as off when there is none.
    transcriptionRow_ = {TextKey{"watch_transcription_setting",
                                 "Send recordings to the chat service for better dictation"},
                         {},
                         [this] { return transcriber_ && transcriber_->allowed() ? 1 : 0; },
                         [this](int on) {
                             if (transcriber_)
                                 transcriber_->setAllowed(on != 0);
                         },
                         TextKey{"watch_transcription_setting_detail",
                                 "When on, the recording of what you dictate goes to the chat "
                                 "service, which turns it into words. It is not stored on the "
                                 "watch. When off, your voice never leaves the watch."}};
    // With neither value nor setValue this row is a note: data() reports it as such and toggle()
    // ignores it.
    onDeviceRow_ = {
        TextKey{"watch_transcription_on_device", "Recordings stay on this computer"}, {}, {}, {}};
}

void SettingsScreen::setTranscriber(speech::RecordingTranscriber* transcriber) {
    if (transcriber_ == transcriber)
        return;
    // Drops every connection from the old transcriber to this model, so its later signals cannot
    // change a row that now speaks for the new one.
    if (transcriber_)
        disconnect(transcriber_, nullptr, this, nullptr);
    transcriber_ = transcriber;
    if (transcriber_) {
        connect(transcriber_, &speech::RecordingTranscriber::allowedChanged, this,
                &SettingsScreen::valuesChanged);
        connect(transcriber_, &speech::RecordingTranscriber::offeredChanged, this,
                &SettingsScreen::showTranscriptionRow);
        connect(transcriber_, &speech::RecordingTranscriber::onDeviceChanged, this,
                &SettingsScreen::showTranscriptionRow);
    }
    // Also needed when the new transcriber is null, because the old one's row must then go.
    showTranscriptionRow();
}

// Brings the end of the list in line with what the transcriber offers now. When onDevice() turns
// true while the switch is shown at row 2, the switch is removed from row 2 and the note inserted
// at row 2.
void SettingsScreen::showTranscriptionRow() {
    const Row* wanted = nullptr;
    if (transcriber_ && transcriber_->offered())
        wanted = transcriber_->onDevice() ? &onDeviceRow_ : &transcriptionRow_;
    // Keys are compared as pointers, not as text. That works because the appended row is a copy of
    // a member row and so carries the same key pointer.
    const char* const shown = rows_.isEmpty() ? nullptr : rows_.last().title.key;
    if (wanted && shown == wanted->title.key)
        return;
    // Only a transcription row may be removed; if the last row is "Speed", nothing of this kind is
    // shown and the fixed rows stay.
    if (shown == transcriptionRow_.title.key || shown == onDeviceRow_.title.key) {
        const int last = int(rows_.size()) - 1;
        // The model must announce the range before rows_ changes and close the announcement
        // afterwards, or attached views lose step with the list.
        beginRemoveRows({}, last, last);
        rows_.removeLast();
        endRemoveRows();
    }
    if (wanted) {
        const int at = int(rows_.size());
        beginInsertRows({}, at, at);
        rows_.append(*wanted);
        endInsertRows();
    }
}

// Setting the same manager again is harmless: its connection is dropped before a new one is made,
// so textsChanged() does not run twice for a signal.
void SettingsScreen::setLocalizationManager(config::LocalizationManager* manager) {
    if (localizationManager_)
        disconnect(localizationManager_, nullptr, this, nullptr);
    localizationManager_ = manager;
    if (localizationManager_)
        connect(localizationManager_, &config::LocalizationManager::localizationModelChanged, this,
                &SettingsScreen::textsChanged);
    textsChanged();
}

void SettingsScreen::open() {
    if (shown_)
        return;
    shown_ = true;
    emit shownChanged();
}

void SettingsScreen::close() {
    if (!shown_)
        return;
    shown_ = false;
    emit shownChanged();
}

void SettingsScreen::toggle(int row) {
    if (row < 0 || row >= rows_.size() || !rows_.at(row).options.isEmpty() ||
        !rows_.at(row).setValue)
        return;
    // No dataChanged is sent from here; the view learns of the new state through the signal
    // connected to valuesChanged().
    rows_.at(row).setValue(rows_.at(row).value() ? 0 : 1);
}

void SettingsScreen::choose(int row, int option) {
    // Switches and notes have no options, so any option is out of range for them and setValue is
    // not reached. For the speed row 0 to 2 pass.
    if (row < 0 || row >= rows_.size() || option < 0 || option >= rows_.at(row).options.size())
        return;
    rows_.at(row).setValue(option);
}

int SettingsScreen::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant SettingsScreen::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& row = rows_.at(index.row());
    switch (role) {
    case KindRole:
        // The kind is derived, not stored: options make a choice, a value without options a
        // switch, neither a note.
        if (!row.options.isEmpty())
            return QStringLiteral("choice");
        return row.value ? QStringLiteral("switch") : QStringLiteral("note");
    case TitleRole:
        return interfaceText(localizationManager_, row.title);
    case OnRole:
        return row.options.isEmpty() && row.value && row.value() != 0;
    case OptionsRole: {
        QStringList options;
        for (const TextKey& option : row.options)
            options << interfaceText(localizationManager_, option);
        return options;
    }
    case ChosenRole:
        // -1 tells the view that the row has no options to choose from.
        return row.options.isEmpty() ? -1 : row.value();
    case DetailRole:
        return row.detail.key ? interfaceText(localizationManager_, row.detail) : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> SettingsScreen::roleNames() const {
    return {{KindRole, "kind"},       {TitleRole, "title"},   {OnRole, "on"},
            {OptionsRole, "options"}, {ChosenRole, "chosen"}, {DetailRole, "detail"}};
}

void SettingsScreen::valuesChanged() {
    // The range cannot be empty, since the two fixed rows are never removed. All rows are
    // announced because the signal does not say which one changed.
    emit dataChanged(index(0), index(int(rows_.size()) - 1), {OnRole, ChosenRole});
}

void SettingsScreen::textsChanged() {
    if (!rows_.isEmpty())
        emit dataChanged(index(0), index(int(rows_.size()) - 1),
                         {TitleRole, OptionsRole, DetailRole});
}

} // namespace ui
