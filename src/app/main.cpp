#include "app/ParlovaWatchApp.h"
#include "app/TranscriptWriter.h"
#include "ui/QmlEngineSetup.h"
#include "ui/WatchFonts.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(Parlova_UiPlugin)
Q_IMPORT_QML_PLUGIN(Parlova_AppPlugin)

int main(int argc, char* argv[]) {
    // The desktop's on-screen keyboard serves the text-entry sheet; a keyboard still types.
    if (qEnvironmentVariableIsEmpty("QT_IM_MODULE"))
        qputenv("QT_IM_MODULE", "qtvirtualkeyboard");

    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("parlova-watch"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Parlova"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Parlova Watch, the watch client of the "
                                                    "Parlova AI chat service."));
    parser.addHelpOption();
    const QCommandLineOption transcriptOption(
        QStringLiteral("transcript"),
        QStringLiteral("Keep <file> up to date with what the window shows, as text."),
        QStringLiteral("file"));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("With --transcript: save a picture of the window to <file> when the "
                       "first answer is complete."),
        QStringLiteral("file"));
    const QCommandLineOption firstFrameOption(
        QStringLiteral("exit-after-first-frame"),
        QStringLiteral("Print \"first frame\" and quit once the start screen has been drawn "
                       "(for start-up measurements)."));
    parser.addOptions({transcriptOption, screenshotOption, firstFrameOption});
    parser.process(application);

    ui::WatchFonts::load(ui::WatchFonts::defaultDirectories());

    app::Parlova_Watch_Watch_AppApp watchApp(app::ManagerFactory::standard());
    watchApp.buildScene();

    QQmlApplicationEngine engine;
    ui::prepareEngine(engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Parlova/App/qml/Main.qml")));
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    ui::followWindowSize(engine, *window);
    if (parser.isSet(firstFrameOption))
        QObject::connect(window, &QQuickWindow::frameSwapped, &application, [] {
            std::fputs("first frame\n", stdout);
            std::fflush(stdout);
            QGuiApplication::exit(0);
        });

    std::unique_ptr<app::TranscriptWriter> transcript;
    if (parser.isSet(transcriptOption))
        transcript = std::make_unique<app::TranscriptWriter>(
            watchApp, *window, parser.value(transcriptOption), parser.value(screenshotOption));

    return QGuiApplication::exec();
}
