// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ParlovaApp.h"
#include "app/SignOut.h"
#include "app/WatchCommandLine.h"
#include "speech/AudioFileSource.h"
#include "transcript/TranscriptWriter.h"
#include "ui/QmlEngineSetup.h"
#include "ui/ScreenScale.h"
#include "ui/WatchFonts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

// Statically linked QML plugins have to be imported by name, or the linker may drop them and the
// QML imports fail.
Q_IMPORT_QML_PLUGIN(Parlova_UiPlugin)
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

} // namespace

int main(int argc, char* argv[]) {
    // Collected by hand because QCoreApplication::arguments() needs an application object, and
    // none exists yet.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const app::WatchCommandLine commandLine = app::readWatchCommandLine(arguments);
    if (commandLine.action != app::WatchCommandLine::Action::OpenWindow)
        return runWithoutWindow(argc, argv, commandLine);

    // The desktop's on-screen keyboard serves the text-entry sheet; a keyboard still types.
    if (qEnvironmentVariableIsEmpty("QT_IM_MODULE"))
        qputenv("QT_IM_MODULE", "qtvirtualkeyboard");

    // The input method is chosen while this object is built, so QT_IM_MODULE has to be set before
    // it.
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QString::fromLatin1(applicationName));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Parlova"));
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(PARLOVA_APP_ID));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Parlova/Ui/icons/app_logo.svg")));

    // Fonts can be registered only once the GUI application exists, and they should be there
    // before the first text is laid out.
    ui::WatchFonts::load(ui::WatchFonts::defaultDirectories());

    app::ManagerFactory managers = app::ManagerFactory::standard();
    // Has to happen before the factory is moved into the application below. The lambda holds its
    // own copy of the file name and makes a new source at each call.
    if (!commandLine.dictationFile.isEmpty())
        managers.audioSource = [file = commandLine.dictationFile] {
            return std::make_unique<speech::AudioFileSource>(file);
        };
    // Declared before the engine because locals are destroyed in reverse order: the QML objects go
    // first, while the managers they use still exist. It also has to exist before Main.qml loads,
    // since the Shared singletons find their managers through ParlovaApp::current().
    app::ParlovaApp watchApp(std::move(managers));
    watchApp.buildScene();

    QQmlApplicationEngine engine;
    ui::prepareEngine(engine);
    // Set before loading, so the first layout already knows the screen's shape.
    ui::ScreenScale::forEngine(&engine)->setRound(commandLine.roundScreen);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Parlova/App/qml/Main.qml")));
    // The root list is empty when Main.qml fails to load, and the cast gives null when the root is
    // no window; both end with exit code 1.
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    // A round watch's screen is as wide as it is tall.
    if (commandLine.roundScreen)
        window->resize(window->height(), window->height());
    ui::followWindowSize(engine, *window);
    // frameSwapped may be emitted on the render thread. With `application` as the context the
    // lambda runs on the main thread.
    if (commandLine.exitAfterFirstFrame)
        QObject::connect(window, &QQuickWindow::frameSwapped, &application, [] {
            std::fputs("first frame\n", stdout);
            std::fflush(stdout);
            QGuiApplication::exit(0);
        });

    // Declared outside the `if` so that the writer lives until exec() returns. Being last, it is
    // destroyed first, before the window and the application it refers to.
    std::unique_ptr<transcript::TranscriptWriter> transcript;
    if (!commandLine.transcriptFile.isEmpty())
        transcript = std::make_unique<transcript::TranscriptWriter>(
            *watchApp.shownScreens(), *window, commandLine.transcriptFile,
            commandLine.screenshotFile);

    return QGuiApplication::exec();
}
