// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/LocalEngine.h"

#include "engine/HubCache.h"

#include "engine/LocalWhisper.h"

#include "RequestLog.h"
#include "ServiceOptions.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace service {

namespace {

// bf16 halves the models' memory and, on a CPU with bf16 instructions, is about 2.5 times as
// fast as float32; elsewhere it is much slower.
QString fastestDtype() {
    QFile cpuinfo("/proc/cpuinfo");
    // Its size reads as 0: read until the end rather than up to a size.
    if (!cpuinfo.open(QIODevice::ReadOnly))
        return "float32";
    for (const QByteArray& line : cpuinfo.readAll().split('\n')) {
        if (!line.startsWith("flags"))
            continue;
        const QList<QByteArray> flags = line.simplified().split(' ');
        return flags.contains("avx512_bf16") || flags.contains("amx_bf16") ? "bfloat16" : "float32";
    }
    return "float32";
}

// The cached file of `repository`'s main revision, or an empty name when it is not there.
QString cachedHubFile(const QString& repository, const QString& file) {
    const HubSnapshot snapshot = hubSnapshot(huggingFaceHubCache(), repository);
    return snapshot.commit.isEmpty() ? QString() : snapshot.folder + "/" + file;
}

} // namespace

QString defaultEngineDir() {
    // Named, not the program's own name, so that the tests find it too.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           "/parlova-service/engine";
}

QString serviceCacheDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           "/parlova-service";
}

EngineConfig localEngineConfig(const ServiceOptions& options, LocalWhisper* whisper) {
    const QString dir = options.engineDir.isEmpty() ? defaultEngineDir() : options.engineDir;
    EngineConfig config;
    config.program = dir + "/bin/transformers";
    config.arguments = {"serve", "--dtype",     fastestDtype(), "--model-timeout",
                        "-1",    "--log-level", "warning"};
    const QString logs = serviceCacheDir();
    if (QDir().mkpath(logs))
        config.logFile = logs + "/engine.log";
    config.models = {options.upstreamModel.isEmpty() ? QString(defaultLocalModel)
                                                     : options.upstreamModel};
    if (whisper)
        config.models += whisper->preloaded();
    return config;
}

VoiceConfig localVoiceConfig(const ServiceOptions& options) {
    const QString dir = options.engineDir.isEmpty() ? defaultEngineDir() : options.engineDir;
    return {dir + "/bin/piper", cachedHubFile(localVoiceRepository, localVoiceFile)};
}

std::function<void(const LoadProgress&)> downloadLogger() {
    return [lastModel = QString(), lastStep = -1](const LoadProgress& progress) mutable {
        if (!progress.downloading || progress.total <= 0)
            return;
        const int step = progress.percent() / 5;
        if (progress.model == lastModel && step == lastStep)
            return;
        lastModel = progress.model;
        lastStep = step;
        const auto megabytes = [](qint64 bytes) { return QString::number(bytes / 1000000); };
        writeLog(QString("parlova-service: downloading %1: %2 % (%3 of %4 MB)")
                     .arg(progress.model)
                     .arg(progress.percent())
                     .arg(megabytes(progress.done), megabytes(progress.total)));
    };
}

} // namespace service
