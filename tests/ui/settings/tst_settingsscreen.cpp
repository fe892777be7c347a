// SPDX-License-Identifier: GPL-3.0-or-later
// The Settings screen's rows: the transcription setting while the service offers it, a note
// in its place when the service transcribes on its own machine, and the screen's opening.
#include "IsolatedPreferences.h"
#include "platform/Preferences.h"
#include "speech/RecordingTranscriber.h"
#include "ui/common/ReadAloudSettings.h"
#include "ui/settings/SettingsScreen.h"

#include <QSignalSpy>
#include <QTest>

class TestSettingsScreen : public QObject {
    Q_OBJECT

private slots:
    // Each case starts from empty preferences: off, normal speed, transcription not allowed.
    void init() { preferences_.useFreshFile(); }

    // Transcription by the chat service is a switch of its own, said plainly, while the
    // service offers it; the choice is the transcriber's, kept in the preferences.
    void transcriptionIsASettingWhileOffered() {
        ui::ReadAloudSettings readAloud;
        ui::SettingsScreen settings(readAloud);
        speech::RecordingTranscriber transcriber([] { return std::optional<QString>("token"); });
        settings.setTranscriber(&transcriber);
        QCOMPARE(settings.rowCount(), 2);

        transcriber.setOffered(true);
        QCOMPARE(settings.rowCount(), 3);
        const QModelIndex row = settings.index(2);
        QCOMPARE(row.data(ui::SettingsScreen::KindRole), "switch");
        QCOMPARE(row.data(ui::SettingsScreen::TitleRole),
                 "Send recordings to the chat service for better dictation");
        QVERIFY(row.data(ui::SettingsScreen::DetailRole).toString().contains("never leaves"));
        QCOMPARE(row.data(ui::SettingsScreen::OnRole), false);
        QCOMPARE(settings.index(0).data(ui::SettingsScreen::DetailRole), QString());

        settings.toggle(2);
        QVERIFY(transcriber.allowed());
        QCOMPARE(settings.index(2).data(ui::SettingsScreen::OnRole), true);

        transcriber.setOffered(false);
        QCOMPARE(settings.rowCount(), 2);
        settings.toggle(2); // no such row any more
        QVERIFY(transcriber.allowed());
        transcriber.setAllowed(false);
        QVERIFY(!platform::Preferences::shared()
                     .value(QString::fromLatin1(speech::RecordingTranscriber::kAllowedPreference))
                     .toBool());
    }

    // A service that transcribes on its own machine asks for no choice: its row is a note in
    // place of the switch, which comes back for a service that does not.
    void onDeviceTranscriptionIsANote() {
        ui::ReadAloudSettings readAloud;
        ui::SettingsScreen settings(readAloud);
        speech::RecordingTranscriber transcriber([] { return std::optional<QString>("token"); });
        settings.setTranscriber(&transcriber);
        transcriber.setOnDevice(true);
        QCOMPARE(settings.rowCount(), 2);

        transcriber.setOffered(true);
        QCOMPARE(settings.rowCount(), 3);
        QCOMPARE(settings.index(2).data(ui::SettingsScreen::KindRole), "note");
        QCOMPARE(settings.index(2).data(ui::SettingsScreen::TitleRole),
                 "Recordings stay on this computer");
        QCOMPARE(settings.index(2).data(ui::SettingsScreen::OnRole), false);
        settings.toggle(2);
        QVERIFY(!transcriber.allowed());

        transcriber.setOnDevice(false);
        QCOMPARE(settings.rowCount(), 3);
        QCOMPARE(settings.index(2).data(ui::SettingsScreen::KindRole), "switch");
        QCOMPARE(settings.index(2).data(ui::SettingsScreen::TitleRole),
                 "Send recordings to the chat service for better dictation");
        transcriber.setOnDevice(true);
        QCOMPARE(settings.rowCount(), 3);
        QCOMPARE(settings.index(2).data(ui::SettingsScreen::KindRole), "note");
        transcriber.setOffered(false);
        QCOMPARE(settings.rowCount(), 2);
    }

    void theSettingsScreenOpensAndCloses() {
        ui::ReadAloudSettings readAloud;
        ui::SettingsScreen settings(readAloud);
        QSignalSpy shown(&settings, &ui::SettingsScreen::shownChanged);
        settings.open();
        settings.open();
        QVERIFY(settings.shown());
        settings.close();
        QVERIFY(!settings.shown());
        QCOMPARE(shown.size(), 2);
    }

private:
    testsupport::IsolatedPreferences preferences_;
};

QTEST_GUILESS_MAIN(TestSettingsScreen)
#include "tst_settingsscreen.moc"
