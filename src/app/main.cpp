// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AnswerNotifications.h"
#include "app/ParlovaApp.h"
#include "app/SignOut.h"
#include "app/SingleInstance.h"
#include "app/WatchCommandLine.h"
#include "app/WindowRaise.h"
#include "devices/DesktopNotifications.h"
#include "platform/Diagnostics.h"
#include "speech/AudioFileSource.h"
#include "transcript/TranscriptWriter.h"
#include "ui/chat/ViewModules.h"
#include "ui/common/QmlEngineSetup.h"
#include "ui/common/ScreenScale.h"
#include "ui/common/WatchFonts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(Parlova_AppPlugin)

namespace {

constexpr char applicationName[] = "parlova-watch";

// Everything the command line can ask for that needs no window.
int runWithoutWindow(int argc, char* argv[], const app::WatchCommandLine& commandLine) {
    using Action = app::WatchCommandLine::Action;
    // Exit codes: 0 for help and version, 2 for a usage error, and whatever signOut() reports for
    // a sign-out. The 1 at the end belongs to OpenWindow, which main does not pass here.
    switch (commandLine.action) {
    case Action::Help:
        std::fputs(qPrintable(commandLine.usage), stdout);
        return 0;
    case Action::Version:
        std::fputs(qPrintable(app::watchVersionText()), stdout);
        return 0;
    case Action::UsageError:
        std::fprintf(stderr, "parlova-watch: %s\n\n%s", qPrintable(commandLine.error),
                     qPrintable(commandLine.usage));
        return 2;
    case Action::SignOut: {
        // Sign-out gets an event loop without the GUI classes, so it runs without a display.
        QCoreApplication application(argc, argv);
        QCoreApplication::setApplicationName(QString::fromLatin1(applicationName));
        app::signOut([](int exitCode) { QCoreApplication::exit(exitCode); });
        return QCoreApplication::exec();
    }
    case Action::OpenWindow:
        break;
    }
    return 1;
}

// Hands this start to a watch that runs already, or becomes the one later starts hand over
// to. True when this process is done.
bool handedToRunningWatch(app::SingleInstance& instance, const app::WatchCommandLine& commandLine) {
    using Start = app::SingleInstance::Start;
    switch (instance.start({commandLine.listen}, commandLine.handsOver())) {
    case Start::HandedOver:
        std::fputs("parlova-watch: handed over to the watch window already open\n", stdout);
        return true;
    case Start::Alongside:
        platform::diagnostic(QStringLiteral("Watch: A watch window is open already; this one, "
                                            "started with options of its own, opens its own"));
        break;
    case Start::Failed:
        platform::diagnostic(QStringLiteral("Watch: Later starts cannot hand over: ") +
                             instance.errorText());
        break;
    case Start::First:
        break;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const app::WatchCommandLine commandLine = app::readWatchCommandLine(arguments);
    if (commandLine.action != app::WatchCommandLine::Action::OpenWindow)
        return runWithoutWindow(argc, argv, commandLine);

    // The desktop's on-screen keyboard serves the text-entry sheet; a keyboard still types.
    if (qEnvironmentVariableIsEmpty("QT_IM_MODULE"))
        qputenv("QT_IM_MODULE", "qtvirtualkeyboard");

    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QString::fromLatin1(applicationName));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Parlova"));
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(PARLOVA_APP_ID));
    QGuiApplication::setWindowIcon(
        QIcon(QStringLiteral(":/qt/qml/Parlova/Ui/Common/icons/app_logo.svg")));

    app::SingleInstance instance;
    if (handedToRunningWatch(instance, commandLine))
        return 0;

    ui::WatchFonts::load(ui::WatchFonts::defaultDirectories());

    app::ManagerFactory managers = app::ManagerFactory::standard();
    if (!commandLine.dictationFile.isEmpty())
        managers.audioSource = [file = commandLine.dictationFile] {
            return std::make_unique<speech::AudioFileSource>(file);
        };
    app::ParlovaApp watchApp(std::move(managers));
    watchApp.buildScene();

    QQmlApplicationEngine engine;
    ui::prepareEngine(engine);
    ui::ScreenScale::forEngine(&engine)->setRound(commandLine.roundScreen);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Parlova/App/qml/Main.qml")));
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    // A round watch's screen is as wide as it is tall.
    if (commandLine.roundScreen)
        window->resize(window->height(), window->height());
    ui::followWindowSize(engine, *window);
    if (commandLine.exitAfterFirstFrame)
        QObject::connect(window, &QQuickWindow::frameSwapped, &application, [] {
            std::fputs("first frame\n", stdout);
            std::fflush(stdout);
            QGuiApplication::exit(0);
        });

    // Later starts raise this window, and with --listen make it listen.
    QObject::connect(&instance, &app::SingleInstance::handedOver, window,
                     [window, &watchApp](const app::HandOver& handOver) {
                         app::raiseWindow(*window);
                         if (handOver.listen)
                             watchApp.listenOnChatScreen();
                     });
    if (commandLine.listen)
        watchApp.listenOnChatScreen();

    devices::DesktopNotifications notifications(QGuiApplication::applicationDisplayName(),
                                                QStringLiteral(PARLOVA_APP_ID));
    const app::AnswerNotifications answerNotifications(*watchApp.shownScreens(), *window,
                                                       notifications,
                                                       QGuiApplication::applicationDisplayName());

    std::unique_ptr<transcript::TranscriptWriter> transcript;
    if (!commandLine.transcriptFile.isEmpty())
        transcript = std::make_unique<transcript::TranscriptWriter>(
            *watchApp.shownScreens(), *window, commandLine.transcriptFile,
            commandLine.screenshotFile);

    return QGuiApplication::exec();
}
