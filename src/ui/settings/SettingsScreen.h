// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "config/LocalizationManager.h"
#include "speech/RecordingTranscriber.h"
#include "ui/common/InterfaceTexts.h"
#include "ui/common/ReadAloudSettings.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace ui {

// The Settings screen: whether it is shown, and its rows, one setting each. A row is a
// switch (on or off), a choice among a few options, or a note that only says how things are;
// a new setting is one more row in the constructor.
class SettingsScreen : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the chat screen")
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "switch", "choice" or "note"
        TitleRole,
        OnRole,      // a switch's state
        OptionsRole, // a choice's options, in order
        ChosenRole,  // the index of the chosen option
        DetailRole,  // what the setting means, said plainly; empty for most
    };

    explicit SettingsScreen(ReadAloudSettings& readAloud, QObject* parent = nullptr);

    bool shown() const { return shown_; }
    void setLocalizationManager(config::LocalizationManager* manager);
    // While the service offers transcription, a row says how it goes: the user's choice of it,
    // or a note when the recordings stay on the service's own machine.
    void setTranscriber(speech::RecordingTranscriber* transcriber);

    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    // A tap on a switch turns it over.
    Q_INVOKABLE void toggle(int row);
    // A tap on an option of a choice.
    Q_INVOKABLE void choose(int row, int option);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void shownChanged();

private:
    struct Row {
        TextKey title;
        QList<TextKey> options;     // none for a switch or a note
        std::function<int()> value; // a switch: 0 or 1; a choice: the option; a note: none
        std::function<void(int)> setValue;
        TextKey detail{};
    };

    void valuesChanged();
    void textsChanged();
    void showTranscriptionRow();

    QPointer<config::LocalizationManager> localizationManager_;
    QList<Row> rows_;
    // The transcription row, after the others while the service offers it: the switch, or
    // the note for transcription on the service's own machine.
    Row transcriptionRow_;
    Row onDeviceRow_;
    QPointer<speech::RecordingTranscriber> transcriber_;
    bool shown_ = false;
};

} // namespace ui
