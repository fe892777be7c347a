// SPDX-License-Identifier: GPL-3.0-or-later
// The whole product on a real X display (Xvfb): the local service, the phone companion and
// the watch window, driven by real mouse and key events from xdotool.
#include "ChildProgram.h"
#include "FakeTranscriber.h"
#include "KeyringSession.h"
#include "LoopbackPort.h"
#include "QuickTestWindow.h"
#include "XInput.h"
#include "app/ParlovaApp.h"
#include "chat/ChatMessagesModel.h"
#include "chat/ChatViewModel.h"
#include "platform/Endpoints.h"
#include "platform/Preferences.h"
#include "speech/AudioFileSource.h"
#include "ui/chat/ParlovaScreen.h"
#include "ui/chat/ShownScreens.h"
#include "ui/chat/ViewModules.h"
#include "ui/common/QmlEngineSetup.h"
#include "ui/conversation/ConversationRows.h"
#include "ui/entry/TextEntryPresenter.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Parlova_AppPlugin)

namespace {

// Gives one "writer: text" string per row, so a single comparison checks both who wrote a message
// and what it says, as in "user: What is 6 * 7?".
QStringList rows(const ui::ConversationRows& model) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        out << model.data(index, chat::ChatMessagesModel::WriterRole).toString() + ": " +
                   model.data(index, chat::ChatMessagesModel::TextRole).toString();
    }
    return out;
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    // Behind the service's transcription, which the watch uses only once the user allows it.
    testsupport::FakeTranscriber upstream_{{200, R"({"text":"Go forward ten metres."})", 0}};
    harness::ChildProgram service_;
    harness::ChildProgram phone_;
    harness::XInput input_;
    std::unique_ptr<platform::ServiceAddressOverride> addresses_;
    std::unique_ptr<app::ParlovaApp> app_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;

    // A real click at the centre of `item`, through the X server.
    bool click(QQuickItem* item) {
        // Scene coordinates are the window's own, which is why the point goes along with the
        // window id. An unscaled 100 by 40 item at (20, 10) is clicked at (70, 30).
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        return input_.click(window_->winId(), centre.toPoint());
    }

    // Searches again on each call, so a QTRY condition can wait for an item that QML creates
    // later. Conditions that wait for an item to appear test for null first.
    QQuickItem* item(const QString& name) const {
        return testsupport::QuickTestWindow::findIn(window_->contentItem(), name);
    }

    // What the window publishes as shown, as the transcript reads it.
    ui::ParlovaScreen* screen() const { return app_->shownScreens()->chat(); }
    ui::TextEntryPresenter* sheet() const { return app_->shownScreens()->sheet(); }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run");
        const QString runtime = home_.filePath("runtime");
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", home_.filePath("data").toUtf8());
        platform::Preferences::setSharedFile(home_.filePath("preferences.ini"));

        const quint16 port = testsupport::freePort();
        const QString tools = QStringLiteral(PARLOVA_TOOLS_DIR);
        QVERIFY(service_.start(tools + "/service/parlova-service",
                               {"--port", QString::number(port), "--db", ":memory:", "--pace", "40",
                                "--offline-responder", "--transcribe-upstream", upstream_.url()}));
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        addresses_ = std::make_unique<platform::ServiceAddressOverride>(base + "/api", base);
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::answersOnLoopback(port), 10000);

        // The watch hears a recording of "go forward ten meters" as its microphone.
        app::ManagerFactory managers = app::ManagerFactory::standard();
        managers.audioSource = [] {
            return std::make_unique<speech::AudioFileSource>(
                QStringLiteral(PARLOVA_SPEECH_TEST_DATA "/goforward.raw"));
        };
        app_ = std::make_unique<app::ParlovaApp>(std::move(managers));
        app_->buildScene();
        engine_ = std::make_unique<QQmlApplicationEngine>();
        ui::prepareEngine(*engine_);
        engine_->load(QUrl(QStringLiteral("qrc:/qt/qml/Parlova/App/qml/Main.qml")));
        QVERIFY(!engine_->rootObjects().isEmpty());
        window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
        QVERIFY(window_);
        ui::followWindowSize(*engine_, *window_);
        QVERIFY(QTest::qWaitForWindowExposed(window_));

        QVERIFY(phone_.start(tools + "/phone/parlova-phone",
                             {"--device-id", "e2e-watch-device", "--socket",
                              runtime + "/parlova-watch/phone-link"}));
    }

    // Takes things down from the user inwards: the QML items go before the app objects they are
    // bound to, and the app goes before the two programs it talks to.
    void cleanupTestCase() {
        engine_.reset();
        app_.reset();
        phone_.stop();
        service_.stop();
    }

    void promptStreamsAnAnswerAndClearStartsOver() {
        // Signed in through the phone's identifier after the start screen's wait.
        QTRY_VERIFY_WITH_TIMEOUT(app_->chatScreenShown(), 30000);
        QTRY_VERIFY(screen() != nullptr);
        ui::ParlovaScreen& chat = *screen();
        QVERIFY(chat.welcomeShown());
        QTRY_VERIFY(item("inputRow") && item("inputRow")->isVisible());

        // Return opens the sheet with the keyboard.
        QVERIFY(input_.focus(window_->winId()));
        QVERIFY(input_.key("Return"));
        ui::TextEntryPresenter* presenter = sheet();
        QVERIFY(presenter);
        QTRY_VERIFY(presenter->presented());
        QVERIFY(!presenter->listening());
        QTRY_VERIFY(item("entryField") && item("entryField")->hasActiveFocus());

        // ASCII only: xdotool types other characters by remapping a spare keycode, a race with
        // the client's keymap that loses characters under Xvfb.
        const QString prompt = QStringLiteral("What is 6 * 7?");
        QVERIFY(input_.type(prompt, 15));
        QTRY_COMPARE(item("entryField")->property("text").toString(), prompt);
        QVERIFY(input_.key("Return"));
        QTRY_VERIFY(!presenter->presented());

        // The prompt shows as a user bubble and the answer grows in an assistant bubble.
        const ui::ConversationRows& messages = *chat.messages();
        QTRY_VERIFY(!chat.welcomeShown());
        QTRY_VERIFY_WITH_TIMEOUT(messages.rowCount() >= 1, 10000);
        QCOMPARE(rows(messages).first(), "user: " + prompt);
        QSet<QString> answerStates;
        const QObject whileThisTestRuns;
        QObject::connect(&messages, &ui::ConversationRows::contentChanged, &whileThisTestRuns, [&] {
            if (messages.rowCount() >= 2)
                answerStates.insert(
                    messages.data(messages.index(1, 0), chat::ChatMessagesModel::TextRole)
                        .toString());
        });
        QTRY_VERIFY_WITH_TIMEOUT(messages.rowCount() == 2 && answerStates.size() >= 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(chat.viewModel().messageCompleted(), 30000);
        const QString answer =
            messages.data(messages.index(1, 0), chat::ChatMessagesModel::TextRole).toString();
        QVERIFY2(answer.contains("42"), qPrintable(answer));
        QCOMPARE(
            messages.data(messages.index(1, 0), chat::ChatMessagesModel::WriterRole).toString(),
            "assistant");
        QVERIFY(item("assistantBubble") && item("assistantBubble")->isVisible());

        QTRY_VERIFY(item("clearButton") && item("clearButton")->isVisible());
        // At rest first: a click aimed at a button the list still scrolls lands beside it.
        QTRY_VERIFY(!chat.answerRunning());
        QTRY_VERIFY(item("conversation")->property("atEnd").toBool());
        QVERIFY(click(item("clearButton")));
        QTRY_VERIFY2(
            chat.welcomeShown(),
            qPrintable(QStringLiteral("settings shown: %1").arg(chat.settings()->shown())));
        QCOMPARE(messages.rowCount(), 0);
        QCOMPARE(chat.userInput(), QString());
        QVERIFY(item("welcomeLayout")->isVisible());
    }

    void spokenPromptStreamsAnAnswer() {
        QTRY_VERIFY(screen() != nullptr);
        ui::ParlovaScreen& chat = *screen();
        QTRY_VERIFY(chat.welcomeShown());
        ui::TextEntryPresenter* presenter = sheet();
        QVERIFY(presenter);

        // A tap on the input row opens the sheet listening; the words show as they are heard
        // and stay in the field when the recording's utterance ends.
        QVERIFY(click(item("inputRow")));
        QTRY_VERIFY(presenter->presented());
        QTRY_VERIFY(presenter->listening());
        QTRY_VERIFY(item("listeningIndicator") && item("listeningIndicator")->isVisible());
        QStringList heard;
        const QObject whileThisTestRuns;
        QObject::connect(presenter, &ui::TextEntryPresenter::dictatedTextChanged,
                         &whileThisTestRuns, [&] { heard << presenter->dictatedText(); });
        QTRY_VERIFY_WITH_TIMEOUT(!presenter->listening(), 20000);
        QCOMPARE(presenter->notice(), QString());
        const QString words = QStringLiteral("go forward ten meters");
        QCOMPARE(item("entryField")->property("text").toString(), words);
        QVERIFY2(heard.size() >= 2, qPrintable(heard.join(" | ")));
        QCOMPARE(heard.last(), words);

        QVERIFY(click(item("entryDone")));
        QTRY_VERIFY(!presenter->presented());
        const ui::ConversationRows& messages = *chat.messages();
        QTRY_VERIFY_WITH_TIMEOUT(messages.rowCount() >= 1, 10000);
        QCOMPARE(rows(messages).first(), "user: " + words);
        QTRY_VERIFY_WITH_TIMEOUT(messages.rowCount() == 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(chat.viewModel().messageCompleted(), 30000);
        QVERIFY(!messages.data(messages.index(1, 0), chat::ChatMessagesModel::TextRole)
                     .toString()
                     .isEmpty());
        // The service offers transcription, but the user has not allowed it: nothing went.
        QVERIFY(app_->transcriber()->offered());
        QVERIFY(!app_->transcriber()->allowed());
        QCOMPARE(upstream_.received().requests, 0);
    }

    // Allowed, the recording goes through the service to its transcription server, and the
    // words that come back are the prompt.
    void spokenPromptTranscribedByTheService() {
        QTRY_VERIFY(screen() != nullptr);
        ui::ParlovaScreen& chat = *screen();
        ui::TextEntryPresenter* presenter = sheet();
        QVERIFY(presenter);
        QTRY_VERIFY(app_->transcriber()->offered());
        app_->transcriber()->setAllowed(true);
        // From the welcome screen, where the input row is.
        chat.clear();
        QTRY_VERIFY(chat.welcomeShown());

        QVERIFY(click(item("inputRow")));
        QTRY_VERIFY(presenter->listening());
        QTRY_VERIFY_WITH_TIMEOUT(!presenter->listening(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!presenter->transcribing(), 15000);
        const QString words = QStringLiteral("Go forward ten metres.");
        QCOMPARE(presenter->notice(), QString());
        QCOMPARE(item("entryField")->property("text").toString(), words);
        const testsupport::ReceivedRecording got = upstream_.received();
        QCOMPARE(got.requests, 1);
        QVERIFY(got.wavHeader);
        QCOMPARE(got.sampleRate, 16000);
        QCOMPARE(got.channels, 1);
        QCOMPARE(got.bits, 16);
        // The utterance, up to the end of speech: most of the recording's 2.79 s, never more.
        QVERIFY2(got.milliseconds > 1500 && got.milliseconds <= 2800,
                 qPrintable(QString::number(got.milliseconds)));
        QCOMPARE(got.language, QString("en"));

        QVERIFY(click(item("entryDone")));
        QTRY_VERIFY(!presenter->presented());
        QTRY_VERIFY_WITH_TIMEOUT(rows(*chat.messages()).value(0) == "user: " + words, 10000);
    }
};

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    // The sign-in stores its token in a throw-away keyring that needs no password prompt.
    return testsupport::runWithPrivateKeyring(argc, argv, [&] {
        // Built inside the callback, so the app's sign-in happens while the private keyring is in
        // place.
        TestEndToEnd test;
        return QTest::qExec(&test, argc, argv);
    });
}
#include "tst_e2e.moc"
