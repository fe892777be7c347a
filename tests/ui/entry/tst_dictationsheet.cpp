// SPDX-License-Identifier: GPL-3.0-or-later
// The text-entry sheet taking a prompt by voice: real recordings through the file source,
// the PocketSphinx recogniser and the drawn sheet, down to the text it hands back.
#include "QuickTestWindow.h"
#include "ScreenFixture.h"
#include "ServiceTexts.h"
#include "speech/AudioFileSource.h"
#include "speech/Dictation.h"
#include "speech/PocketSphinxRecognizer.h"
#include "speech/RecordingTranscriber.h"
#include "ui/entry/TextEntryPresenter.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Parlova_Ui_CommonPlugin)
Q_IMPORT_QML_PLUGIN(Parlova_Ui_EntryPlugin)

using speech::AudioFileSource;
using testsupport::QuickTestWindow;

namespace {

QString recording(const QString& name) {
    return QStringLiteral(PARLOVA_SPEECH_TEST_DATA "/") + name;
}

// The sheet with a dictation that hears `file` and recognises with the model in `model`.
struct SheetRig {
    explicit SheetRig(QString file, AudioFileSource::Pace pace = AudioFileSource::Pace::Immediate,
                      QString model = speech::PocketSphinxRecognizer::defaultModelFolder(),
                      QSize size = {198, 242},
                      QuickTestWindow::Shape shape = QuickTestWindow::Shape::Square)
        : window(size, shape),
          dictation([file, pace] { return std::make_unique<AudioFileSource>(file, pace); },
                    [model] { return std::make_unique<speech::PocketSphinxRecognizer>(model); },
                    QStringLiteral("en")) {
        presenter.setDictation(&dictation);
        root = window.load("import QtQuick\nimport Parlova.Ui.Entry\nTextEntrySheet {}",
                           {{"presenter", QVariant::fromValue<QObject*>(&presenter)}});
        root->setSize(size);
    }

    void open(ui::TextEntryPresenter::Input input = ui::TextEntryPresenter::Input::Voice) {
        presenter.present(
            &owner, [this](const std::optional<QString>& r) { result = r; }, input);
    }
    QQuickItem* item(const QString& name) const { return window.find(name); }
    QString fieldText() const { return item("entryField")->property("text").toString(); }
    void tap(const QString& name) {
        QQuickItem* target = item(name);
        QVERIFY2(target && target->isVisible(), qPrintable(name));
        const QPointF centre = target->mapToScene({target->width() / 2, target->height() / 2});
        QTest::mouseClick(&window.window(), Qt::LeftButton, {}, centre.toPoint());
    }

    QuickTestWindow window;
    speech::Dictation dictation;
    ui::TextEntryPresenter presenter;
    QQuickItem* root = nullptr;
    QObject owner;
    std::optional<std::optional<QString>> result;
};

} // namespace

class TestDictationSheet : public QObject {
    Q_OBJECT

private slots:
    // The words show while they are spoken, stay in the field when the utterance ends, and
    // Done sends them.
    void recordingBecomesThePrompt_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("words");
        QTest::newRow("go forward") << "goforward.raw"
                                    << "go forward ten meters";
        QTest::newRow("go somewhere") << "something.raw"
                                      << "go somewhere and do something";
    }
    void recordingBecomesThePrompt() {
        QFETCH(QString, file);
        QFETCH(QString, words);
        SheetRig rig(recording(file));
        QStringList shown;
        connect(&rig.presenter, &ui::TextEntryPresenter::dictatedTextChanged, &rig.owner,
                [&] { shown << rig.fieldText(); });
        rig.open();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window.window()));
        QVERIFY(rig.presenter.listening());
        QVERIFY(rig.item("listeningIndicator")->isVisible());
        QVERIFY(rig.item("entryUseKeyboard")->isVisible());
        QVERIFY(!rig.item("entryField")->hasActiveFocus());

        QTRY_VERIFY_WITH_TIMEOUT(!rig.presenter.listening(), 20000);
        QCOMPARE(rig.presenter.notice(), QString());
        QCOMPARE(rig.fieldText(), words);
        QVERIFY2(shown.size() >= 2, qPrintable(shown.join(QStringLiteral(" | "))));
        // The keyboard stays away until the user asks for it; the way back to the voice shows.
        QVERIFY(!rig.item("entryField")->hasActiveFocus());
        QVERIFY(!rig.item("listeningIndicator")->isVisible());
        QVERIFY(rig.item("entrySpeak")->isVisible());
        QVERIFY(!rig.result);

        rig.tap(QStringLiteral("entryDone"));
        QVERIFY(rig.result && *rig.result);
        QCOMPARE(rig.result->value(), words);
    }

    // Done while still listening sends the words of the utterance once it ends; Speak adds
    // the words of another utterance after what is in the field.
    void doneWhileListeningAndSpeakingAgain() {
        SheetRig rig(recording(QStringLiteral("goforward.raw")), AudioFileSource::Pace::RealTime);
        rig.open();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window.window()));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.fieldText().isEmpty(), 10000);
        rig.window.keepGrab(QStringLiteral("dictation-listening"));
        rig.presenter.useKeyboard();
        QTRY_VERIFY(rig.item("entryField")->hasActiveFocus());
        const QString partial = rig.fieldText();

        rig.tap(QStringLiteral("entrySpeak"));
        QVERIFY(rig.presenter.listening());
        QTRY_VERIFY_WITH_TIMEOUT(rig.fieldText().size() > partial.size() + 1, 10000);
        rig.tap(QStringLiteral("entryDone"));
        QVERIFY(!rig.result);
        QTRY_VERIFY_WITH_TIMEOUT(rig.result.has_value(), 10000);
        QVERIFY(*rig.result);
        const QString sent = rig.result->value();
        QVERIFY2(sent.startsWith(partial + QLatin1Char(' ')) && sent.size() > partial.size() + 1,
                 qPrintable(sent));
    }

    // A key press while listening hands over to the keyboard: the letter goes after the
    // words heard so far, and no word heard later changes the field.
    void typingTakesOver() {
        SheetRig rig(recording(QStringLiteral("something.raw")), AudioFileSource::Pace::RealTime);
        rig.open();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window.window()));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.fieldText().isEmpty(), 10000);
        QTest::keyClick(&rig.window.window(), Qt::Key_X);
        QVERIFY(!rig.presenter.listening());
        QTRY_VERIFY(rig.item("entryField")->hasActiveFocus());
        const QString typed = rig.fieldText();
        QVERIFY2(typed.endsWith(QLatin1Char('x')) && typed.size() > 1, qPrintable(typed));
        QTest::qWait(500);
        QCOMPARE(rig.fieldText(), typed);
        QTest::keyClick(&rig.window.window(), Qt::Key_Return);
        QVERIFY(rig.result && *rig.result);
        QCOMPARE(rig.result->value(), typed);
    }

    // Whatever keeps dictation from giving words, the sheet says so in one line of the
    // interface's language, offers the keyboard and hands back nothing by itself; the log
    // says which file or folder it was.
    void noWordsOffersTheKeyboard_data() {
        QTest::addColumn<QByteArray>("fileBytes");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("modelInstalled");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("logged");

        QByteArray silence(16000 * 2 * 2, '\0');
        QTest::newRow("two seconds of silence") << silence << "silence.raw" << true << "en"
                                                << "No words were heard" << QString();
        QTest::newRow("text named as a recording")
            << QByteArray("What time is it?\n") << "prompt.wav" << true << "en"
            << "The recording cannot be read"
            << "Dictation failed: prompt.wav is not a WAV recording";
        QTest::newRow("no model") << silence << "silence.raw" << false << "en"
                                  << "The English speech model is not installed"
                                  << "Dictation failed: The English speech model is not "
                                     "installed in %1";
        QTest::newRow("German interface")
            << silence << "silence.raw" << true << "de"
            << testsupport::serviceTexts("de").value("watch_dictation_english_only").toString()
            << QString();
    }
    void noWordsOffersTheKeyboard() {
        QFETCH(QByteArray, fileBytes);
        QFETCH(QString, fileName);
        QFETCH(bool, modelInstalled);
        QFETCH(QString, language);
        QFETCH(QString, logged);
        QTemporaryDir folder;
        QFile file(folder.filePath(fileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileBytes);
        file.close();
        // The texts the service serves in that language, as the watch has them after sign-in.
        testsupport::ManagerFixture managers(testsupport::settingsDocument(10),
                                             testsupport::serviceLocalization(language));
        SheetRig rig(file.fileName(), AudioFileSource::Pace::Immediate,
                     modelInstalled ? speech::PocketSphinxRecognizer::defaultModelFolder()
                                    : folder.path());
        rig.presenter.setLocalizationManager(&managers.localization());
        rig.presenter.setInterfaceLanguage(language);
        rig.open();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window.window()));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.presenter.notice().isEmpty(), 20000);
        QTEST(rig.presenter.notice(), "notice");
        QTEST(rig.item("dictationStatus")->property("text").toString(), "notice");
        const QStringList lines = managers.diagnostics().lines();
        QCOMPARE(lines, logged.isEmpty()
                            ? QStringList()
                            : QStringList{QString(logged).replace("%1", folder.path())});
        QVERIFY(!rig.presenter.listening());
        QTRY_VERIFY(rig.item("entryField")->hasActiveFocus());
        QCOMPARE(rig.fieldText(), QString());
        QCOMPARE(rig.item("entrySpeak")->isVisible(), language == QStringLiteral("en"));
        rig.window.keepGrab(QStringLiteral("dictation-") +
                            QString::fromLatin1(QTest::currentDataTag())
                                .replace(QLatin1Char(' '), QLatin1Char('-')));
        QVERIFY(!rig.result);

        // The keyboard still types the prompt.
        for (const char letter : {'h', 'e', 'l', 'l', 'o'})
            QTest::keyClick(&rig.window.window(), letter);
        QTest::keyClick(&rig.window.window(), Qt::Key_Return);
        QVERIFY(rig.result && *rig.result);
        QCOMPARE(rig.result->value(), QStringLiteral("hello"));
    }

    // With transcription offered and allowed, the recording goes to the chat service when
    // the utterance ends, "Transcribing…" shows, and its words replace the offline ones; in
    // German or Turkish they are the only ones. When the service fails or stays silent for
    // 10 s, the offline words stay, or one line says so and the keyboard comes up. While the
    // service prepares its model the line says how far, and the words follow. Not allowed,
    // nothing is sent at all.
    void serviceWordsReplaceTheOfflineOnes_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("reply"); // "words", "preparing", "refused" or "silent"
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("noticeKey");
        const QString offline = QStringLiteral("go forward ten meters");
        const QString english = QStringLiteral("Go forward ten metres.");
        const QString german = QStringLiteral("Geh zehn Meter vorwärts.");
        QTest::newRow("English, the service's words")
            << "en" << true << "words" << english << QString();
        QTest::newRow("English, refused: the offline words stay")
            << "en" << true << "refused" << offline << QString();
        QTest::newRow("English, silent for 10 s: the offline words stay")
            << "en" << true << "silent" << offline << QString();
        QTest::newRow("German, the service's words only")
            << "de" << true << "words" << german << QString();
        QTest::newRow("German, the model prepared first")
            << "de" << true << "preparing" << german << QString();
        QTest::newRow("Turkish, the model prepared first") << "tr" << true << "preparing"
                                                           << "İleri on metre git." << QString();
        QTest::newRow("German, refused")
            << "de" << true << "refused" << QString() << "watch_dictation_not_transcribed";
        QTest::newRow("Turkish, silent for 10 s")
            << "tr" << true << "silent" << QString() << "watch_dictation_not_transcribed";
        QTest::newRow("English, not allowed: nothing sent")
            << "en" << false << "words" << offline << QString();
        QTest::newRow("German, not allowed: nothing sent")
            << "de" << false << "words" << QString() << "watch_dictation_english_only";
    }
    void serviceWordsReplaceTheOfflineOnes() {
        QFETCH(QString, language);
        QFETCH(bool, allowed);
        QFETCH(QString, reply);
        QFETCH(QString, field);
        QFETCH(QString, noticeKey);
        testsupport::ManagerFixture managers(testsupport::settingsDocument(10),
                                             testsupport::serviceLocalization(language));
        const QJsonObject texts = testsupport::serviceTexts(language);
        testsupport::ScriptedReply answer{200, {{"Content-Type", "application/json"}}, {}};
        const QByteArray target = "/api/transcriptions?language=" + language.toLatin1();
        if (reply == QStringLiteral("preparing"))
            managers.server().enqueue({503,
                                       {{"Content-Type", "application/json"}},
                                       R"({"success":false,"preparing":43})"},
                                      target);
        if (reply == QStringLiteral("words") || reply == QStringLiteral("preparing"))
            answer.body = language == QStringLiteral("de")
                              ? QByteArray(R"({"success":true,"text":"Geh zehn Meter vorwärts."})")
                          : language == QStringLiteral("tr")
                              ? QByteArray(R"({"success":true,"text":"İleri on metre git."})")
                              : QByteArray(R"({"success":true,"text":"Go forward ten metres."})");
        else if (reply == QStringLiteral("refused"))
            answer = {502, {}, R"({"success":false,"error":"the transcription server failed"})"};
        else
            answer.silent = true;
        managers.server().enqueue(answer, target);
        speech::RecordingTranscriber transcriber(
            [] { return std::optional<QString>(QStringLiteral("watch-token")); });
        transcriber.setOffered(true);
        transcriber.setAllowed(allowed);
        SheetRig rig(recording(QStringLiteral("goforward.raw")));
        rig.presenter.setLocalizationManager(&managers.localization());
        rig.presenter.setInterfaceLanguage(language);
        rig.presenter.setTranscriber(&transcriber);
        QStringList shown;
        connect(&rig.presenter, &ui::TextEntryPresenter::dictatedTextChanged, &rig.owner,
                [&] { shown << rig.presenter.dictatedText(); });
        rig.open();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window.window()));

        if (!allowed || language == QStringLiteral("en"))
            QTRY_VERIFY_WITH_TIMEOUT(!rig.presenter.listening(), 20000);
        if (allowed) {
            QTRY_VERIFY_WITH_TIMEOUT(
                rig.presenter.transcribing() || !managers.server().requests().isEmpty(), 20000);
            QVERIFY(managers.server().waitForRequests(1));
            const testsupport::RecordedRequest sent = managers.server().requests().first();
            QCOMPARE(sent.header("Authorization"), QByteArray("watch-token"));
            QVERIFY(sent.body.startsWith("RIFF"));
        }
        if (reply == QStringLiteral("silent") && allowed) {
            QVERIFY(rig.presenter.transcribing());
            QCOMPARE(rig.item("dictationStatus")->property("text").toString(),
                     texts.value("watch_transcribing").toString());
            QVERIFY(rig.item("entryUseKeyboard")->isVisible());
            if (language == QStringLiteral("en"))
                rig.window.keepGrab(QStringLiteral("dictation-transcribing"));
            managers.clock().advance(9.9);
            QVERIFY(rig.presenter.transcribing());
            managers.clock().advance(0.2);
        }
        if (reply == QStringLiteral("preparing")) {
            const QString line = texts.value("watch_preparing_model").toString().arg(43);
            QVERIFY(managers.clock().runUntil(
                [&] { return rig.item("dictationStatus")->property("text").toString() == line; }));
            QVERIFY(rig.presenter.transcribing());
            QVERIFY(rig.item("entryUseKeyboard")->isVisible());
            rig.window.keepGrab(QStringLiteral("dictation-preparing-") + language);
            managers.clock().advance(0.5);
        }
        // The answer arrives through the main queue, which runs on the clock here.
        QVERIFY(managers.clock().runUntil(
            [&] { return !rig.presenter.transcribing() && !rig.presenter.listening(); }));
        QTRY_COMPARE(rig.fieldText(), field);
        QCOMPARE(rig.presenter.notice(),
                 noticeKey.isEmpty() ? QString() : texts.value(noticeKey).toString());
        if (!noticeKey.isEmpty())
            QTRY_VERIFY(rig.item("entryField")->hasActiveFocus());
        if (language != QStringLiteral("en"))
            for (const QString& text : shown)
                QVERIFY2(!text.contains(QStringLiteral("go")), qPrintable(text));
        if (!allowed) {
            QVERIFY(!managers.server().waitForRequests(1, 300));
        }
        QCOMPARE(managers.server().requests().size(), !allowed                               ? 0
                                                      : reply == QStringLiteral("preparing") ? 2
                                                                                             : 1);
        QVERIFY(!rig.result);
    }

    // Done while the service transcribes sends its words once they come; Keyboard drops the
    // request and keeps the offline words to edit.
    void doneOrKeyboardWhileTranscribing_data() {
        QTest::addColumn<QString>("tapped");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("field");
        QTest::newRow("Done") << "entryDone"
                              << "Go forward ten metres." << QString();
        QTest::newRow("Keyboard") << "entryUseKeyboard" << QString() << "go forward ten meters";
    }
    void doneOrKeyboardWhileTranscribing() {
        QFETCH(QString, tapped);
        QFETCH(QString, sent);
        QFETCH(QString, field);
        testsupport::ManagerFixture managers;
        testsupport::ScriptedReply answer{200,
                                          {{"Content-Type", "application/json"}},
                                          R"({"success":true,"text":"Go forward ten metres."})"};
        answer.delayMs = 500;
        managers.server().enqueue(answer);
        speech::RecordingTranscriber transcriber(
            [] { return std::optional<QString>(QStringLiteral("watch-token")); });
        transcriber.setOffered(true);
        transcriber.setAllowed(true);
        SheetRig rig(recording(QStringLiteral("goforward.raw")));
        rig.presenter.setTranscriber(&transcriber);
        rig.open();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window.window()));
        QTRY_VERIFY_WITH_TIMEOUT(rig.presenter.transcribing(), 20000);

        rig.tap(tapped);
        if (!sent.isEmpty()) {
            QVERIFY(!rig.result);
            QVERIFY(managers.clock().runUntil([&] { return rig.result.has_value(); }));
            QVERIFY(*rig.result);
            QCOMPARE(rig.result->value(), sent);
        } else {
            QVERIFY(!rig.presenter.transcribing());
            QTRY_VERIFY(rig.item("entryField")->hasActiveFocus());
            // The answer that still comes changes nothing.
            QVERIFY(!managers.clock().runUntil([&] { return rig.fieldText() != field; }, 1000));
            QCOMPARE(rig.fieldText(), field);
            QVERIFY(!rig.result);
        }
    }

    // On a round screen the field, the listening line and the buttons stay inside the circle.
    void staysInsideARoundScreen() {
        const QSize size(240, 240);
        SheetRig rig(recording(QStringLiteral("goforward.raw")), AudioFileSource::Pace::RealTime,
                     speech::PocketSphinxRecognizer::defaultModelFolder(), size,
                     QuickTestWindow::Shape::Round);
        rig.open();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window.window()));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.fieldText().isEmpty(), 10000);
        const QPointF centre(size.width() / 2.0, size.height() / 2.0);
        for (const char* name :
             {"entryFieldFrame", "dictationRow", "entryUseKeyboard", "entryCancel", "entryDone"}) {
            QQuickItem* item = rig.item(QString::fromLatin1(name));
            QVERIFY2(item && item->isVisible(), name);
            const QRectF shown(item->mapToScene({0, 0}), item->size());
            for (const QPointF corner :
                 {shown.topLeft(), shown.topRight(), shown.bottomLeft(), shown.bottomRight()})
                QVERIFY2(QLineF(centre, corner).length() <= size.width() / 2.0 + 0.5,
                         qPrintable(QStringLiteral("%1 reaches %2,%3")
                                        .arg(QString::fromLatin1(name))
                                        .arg(corner.x())
                                        .arg(corner.y())));
        }
        rig.window.keepGrab(QStringLiteral("dictation-round"));
    }

    // Cancel while listening hands back nothing, and nothing heard afterwards reopens or
    // fills the sheet.
    void cancelWhileListening() {
        SheetRig rig(recording(QStringLiteral("goforward.raw")), AudioFileSource::Pace::RealTime);
        rig.open();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window.window()));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.fieldText().isEmpty(), 10000);
        rig.tap(QStringLiteral("entryCancel"));
        QVERIFY(rig.result && !*rig.result);
        QVERIFY(!rig.presenter.presented());
        QVERIFY(!rig.presenter.listening());
        QCOMPARE(rig.dictation.state(), speech::Dictation::State::Idle);
        QTest::qWait(300);
        QCOMPARE(rig.dictation.state(), speech::Dictation::State::Idle);
        QCOMPARE(rig.presenter.dictatedText(), rig.fieldText());
    }
};

QTEST_MAIN(TestDictationSheet)
#include "tst_dictationsheet.moc"
