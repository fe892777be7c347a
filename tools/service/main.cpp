// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpService.h"
#include "RequestLog.h"
#include "ServiceOptions.h"
#include "engine/LocalEngine.h"
#include "engine/LocalModelResponder.h"
#include "engine/LocalWhisper.h"
#include "engine/VoiceEngine.h"
#include "responders/OfflineResponder.h"
#include "responders/TranscriptionRelay.h"
#include "responders/UpstreamResponder.h"
#include "script/ScriptSource.h"
#include "store/Documents.h"
#include "store/SqliteStatement.h"
#include "store/Store.h"
#include "store/StoreFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include <pthread.h>

namespace {

// The code becomes the exit status: main() passes 2 for a bad option value, key file or script,
// and 1 when the database or the port cannot be had.
int fail(const QString& message, int code) {
    service::writeLog("parlova-service: " + message);
    return code;
}

// The upstream URL for the log: its query and user info may hold a key.
QString shownUrl(const QString& url) {
    return QUrl(url).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

// Qt builds this location from the application name, so it must be called after
// setApplicationName().
QString defaultDatabase() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/service.sqlite3";
}

// The service's own data folder is private to this user (0700; an older version made it
// 0755): the database in it holds users and token hashes.
void makeDataFolderPrivate(const QString& databasePath) {
    // Only the last folder is made private; its parents are made with the usual permissions.
    // mkdir() sets the mode from the start for a new folder, and setPermissions() narrows one that
    // was already there.
    const QString dir = QFileInfo(databasePath).absolutePath();
    QDir().mkpath(QFileInfo(dir).absolutePath());
    QDir().mkdir(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Gives the exit status: 0 also when there was nothing to remove, so that a repeated reset
// succeeds, and 1 when the store is in use or cannot be removed.
int reset(const QString& databasePath) {
    QString error;
    switch (service::removeStore(databasePath, error)) {
    case service::StoreRemoval::Removed:
        std::printf("Removed %s\n", qPrintable(databasePath));
        return 0;
    case service::StoreRemoval::NothingThere:
        std::printf("Nothing to remove at %s\n", qPrintable(databasePath));
        return 0;
    case service::StoreRemoval::InUse:
        std::fprintf(stderr, "parlova-service: a running service uses %s; stop it first\n",
                     qPrintable(databasePath));
        return 1;
    case service::StoreRemoval::Failed:
        break;
    }
    std::fprintf(stderr, "parlova-service: cannot remove %s: %s\n", qPrintable(databasePath),
                 qPrintable(error));
    return 1;
}

// The key file's first line; never printed.
std::optional<QString> readApiKey(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // trimmed() drops the line end. A file whose first line is blank counts as having no key, just
    // like one that cannot be opened.
    const QString key = QString::fromUtf8(file.readLine()).trimmed();
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

} // namespace

// Runs in a fixed order: options, responders, script, database, signal mask, port, engine,
// threads. What can fail comes before the threads are started, so the early returns have nothing
// to stop or join.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("parlova-service");
    QCoreApplication::setApplicationVersion(PARLOVA_VERSION);
    std::signal(SIGPIPE, SIG_IGN); // a client that left is seen as a failed write instead

    const service::ParsedOptions parsed = service::parseOptions(QCoreApplication::arguments());
    if (!parsed.options) {
        service::writeLog("parlova-service: " + parsed.error);
        std::fputs(qPrintable("\n" + parsed.usage), stderr);
        return 2;
    }
    const service::ServiceOptions& options = *parsed.options;
    // The option stays empty when the default is used; that is tested again further down to decide
    // whether the folder is ours to make private.
    const QString databasePath =
        options.databasePath.isEmpty() ? defaultDatabase() : options.databasePath;
    // Done before a store is opened or a folder made, so a reset leaves nothing new behind.
    if (options.reset)
        return reset(databasePath);

    // Just one of these two is set: `responder` stays null when an upstream URL is given.
    std::unique_ptr<service::Responder> responder;
    std::unique_ptr<service::UpstreamResponder> upstream;
    QString mode = QString("offline responder, %1 events/s").arg(options.pace);
    if (!options.upstreamUrl.isEmpty()) {
        service::UpstreamConfig config{options.upstreamUrl, options.upstreamModel, {}};
        if (options.systemPrompt)
            config.systemPrompt = *options.systemPrompt;
        if (!options.apiKeyFile.isEmpty()) {
            // A key file that was named but gives no key ends the start, rather than sending
            // requests without a key.
            const std::optional<QString> key = readApiKey(options.apiKeyFile);
            if (!key)
                return fail("cannot read an API key from " + options.apiKeyFile, 2);
            config.apiKey = *key;
        }
        upstream = std::make_unique<service::UpstreamResponder>(config);
        mode = "upstream " + shownUrl(options.upstreamUrl) + ", model " + options.upstreamModel;
    } else {
        responder = std::make_unique<service::OfflineResponder>(options.pace);
    }
    // These live in main() and not in the block below, because the HTTP service and the lambda for
    // the transcription model use them while serving. They are destroyed in reverse order, so
    // `local` goes before the engine it was given.
    std::unique_ptr<service::TranscriptionRelay> transcription;
    bool transcriptionOnDevice = false;
    std::unique_ptr<service::LocalWhisper> whisper;
    std::unique_ptr<service::EngineSupervisor> engine;
    std::unique_ptr<service::LocalModelResponder> local;
    std::unique_ptr<service::VoiceEngine> voice;
    if (service::usesLocalEngine(options)) {
        // With a transcription URL the recordings go to that server, and `whisper` stays null; the
        // engine is then configured without it.
        if (options.transcribeUrl.isEmpty())
            whisper = std::make_unique<service::LocalWhisper>(options.transcribeModel,
                                                              service::huggingFaceHubCache(),
                                                              service::serviceCacheDir());
        service::EngineConfig engineConfig = service::localEngineConfig(options, whisper.get());
        engineConfig.unavailable = [](const QString& problem) {
            service::writeLog("parlova-service: " + problem +
                              "; answering with the offline responder");
        };
        engineConfig.progressed = service::downloadLogger();
        const QString model = engineConfig.models.first();
        engine = std::make_unique<service::EngineSupervisor>(engineConfig);
        service::UpstreamConfig config{{}, model, {}};
        if (options.systemPrompt)
            config.systemPrompt = *options.systemPrompt;
        // The offline responder is handed over as the fallback, so `responder` must be set here:
        // usesLocalEngine() may be true only when no upstream URL is given.
        local = std::make_unique<service::LocalModelResponder>(*engine, config, *responder);
        mode = "local model " + model + " (engine at " + engine->baseUrl() + ")";
        // Without an installed engine there is nothing to transcribe with on this device, and
        // `transcription` stays null.
        if (whisper && engine->installed()) {
            service::TranscriptionConfig config{
                engine->baseUrl() + "/audio/transcriptions", {}, {}};
            // The engine's Whisper hears the first 30 s of a recording only.
            config.maxPieceSeconds = 30;
            // Captures the pointer variable by reference, so `whisper` must stay set for as long
            // as recordings are transcribed. The relay calls this once per recording, before it
            // cuts it into pieces.
            config.modelForLanguage = [&whisper](const QString& language) {
                return whisper->modelFor(language);
            };
            transcription = std::make_unique<service::TranscriptionRelay>(config);
            transcriptionOnDevice = true;
            mode += "; transcription " + whisper->description();
        }
        // Without its installation the voice is dropped again; the null pointer then tells both
        // the documents and the HTTP service that there is none.
        voice = std::make_unique<service::VoiceEngine>(service::localVoiceConfig(options));
        if (voice->installed())
            mode += QString("; voice ") + service::localVoiceFile;
        else
            voice.reset();
    }
    if (!options.transcribeUrl.isEmpty()) {
        service::TranscriptionConfig config{options.transcribeUrl, options.transcribeModel, {}};
        // The same key file serves the chat upstream and the transcription server.
        if (!options.apiKeyFile.isEmpty()) {
            const std::optional<QString> key = readApiKey(options.apiKeyFile);
            if (!key)
                return fail("cannot read an API key from " + options.apiKeyFile, 2);
            config.apiKey = *key;
        }
        transcription = std::make_unique<service::TranscriptionRelay>(config);
        mode += "; transcription " + shownUrl(options.transcribeUrl) + ", model " +
                options.transcribeModel;
    }
    std::unique_ptr<service::ScriptSource> script;
    if (!options.scriptFile.isEmpty()) {
        // Checked now, so that a faulty script ends the start with status 2 instead of showing at
        // the first chat. The script then replaces the whole mode text in the log line.
        script = std::make_unique<service::ScriptSource>(options.scriptFile);
        if (const QString error = script->check(); !error.isEmpty())
            return fail(error, 2);
        mode = "script " + options.scriptFile;
    }

    // A folder that the user chose with an option keeps its permissions; only the default one is
    // changed.
    if (options.databasePath.isEmpty())
        makeDataFolderPrivate(databasePath);
    std::unique_ptr<service::Store> store;
    try {
        store = std::make_unique<service::Store>(databasePath);
    } catch (const service::StoreError& error) {
        return fail(error.what(), 1);
    }
    // Kept until main() returns, so it spans the whole time in which the store is served.
    const service::StoreInUse storeInUse(databasePath);
    const service::Documents documents(options.quotas, options.maxToken, bool(transcription),
                                       transcriptionOnDevice,
                                       voice ? QStringList{service::voiceLanguage} : QStringList{});

    // SIGINT and SIGTERM are taken by one thread that stops the service.
    sigset_t stopSignals;
    // A thread inherits the signal mask of the one that starts it, so the signals are blocked
    // before the threads below exist. Otherwise SIGTERM could reach one of them and end the
    // process at once, past the orderly stop; sigwait() needs them blocked as well.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // An upstream wins over the local model, and that over the offline responder. `*responder` is
    // reached only when there is no upstream, which is when it is set.
    service::Responder& answers = upstream ? *upstream
                                  : local  ? static_cast<service::Responder&>(*local)
                                           : *responder;
    service::HttpService http(*store, documents, answers, script.get(), options.maxConnections);
    // The engine is passed along only when it does the transcribing itself.
    http.setTranscription(transcription.get(), transcriptionOnDevice ? engine.get() : nullptr);
    http.setVoice(voice.get());
    if (!http.bind(options.port))
        return fail(QString("port %1 on 127.0.0.1 is taken (is another parlova-service "
                            "running?); stop it or choose another with --port")
                        .arg(options.port),
                    1);
    // `mode` and the path are filled in by one arg() call, which does not look for markers in the
    // inserted text. Chained calls would take the "%2" of a "%2F" in the upstream's address for a
    // place to put the database path.
    service::writeLog(QString("parlova-service: http://127.0.0.1:%1 (%2), database %3")
                          .arg(http.port())
                          .arg(mode, databasePath));
    // Started once the port is ours: a second service on the same port starts no engine.
    if (engine)
        engine->start();
    // A wrong upstream shows at start, not at the first chat; serving starts meanwhile.
    std::thread upstreamCheck([&] {
        // The thread is started in either case, so that the join at the end needs no condition;
        // without an upstream it ends at once.
        if (!upstream)
            return;
        const QString problem = upstream->probe();
        if (!problem.isEmpty())
            service::writeLog("parlova-service: warning: the model server at " +
                              shownUrl(options.upstreamUrl) + " does not answer as it should: " +
                              problem + "; serving anyway, chats fail until it does");
    });

    std::thread stopper([&] {
        // Waits for a real signal or for the one main() sends after run(). In the second case
        // http.stop() is called on a service that has already ended its run.
        int signal = 0;
        sigwait(&stopSignals, &signal);
        http.stop();
    });
    // Blocks until the stopper calls http.stop() or the socket fails.
    http.run();
    // run() also ends when the listening socket fails; let the stopper go in that case.
    pthread_kill(stopper.native_handle(), SIGTERM);
    // Both threads use locals of main() by reference, and destroying a std::thread that was not
    // joined ends the program. The second join waits for a probe that is still under way, so that
    // can delay the exit.
    stopper.join();
    upstreamCheck.join();
    // Last, when run() has returned and no new chat can ask the engine for anything.
    if (engine)
        engine->stop();
    return 0;
}
