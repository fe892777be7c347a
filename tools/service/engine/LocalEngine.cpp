// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/LocalEngine.h"

#include "ServiceOptions.h"

#include <QDir>
#include <QStandardPaths>

namespace service {

QString defaultEngineDir() {
    // Named, not the program's own name, so that the tests find it too.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           "/parlova-service/engine";
}

EngineConfig localEngineConfig(const ServiceOptions& options) {
    const QString dir = options.engineDir.isEmpty() ? defaultEngineDir() : options.engineDir;
    EngineConfig config;
    config.program = dir + "/bin/transformers";
    config.arguments = {"serve", "--dtype",     "float32", "--model-timeout",
                        "-1",    "--log-level", "warning"};
    const QString logs =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/parlova-service";
    if (QDir().mkpath(logs))
        config.logFile = logs + "/engine.log";
    config.models = {options.upstreamModel.isEmpty() ? QString(defaultLocalModel)
                                                     : options.upstreamModel};
    if (options.transcribeUrl.isEmpty())
        config.models.append(options.transcribeModel.isEmpty()
                                 ? QString(defaultLocalTranscribeModel)
                                 : options.transcribeModel);
    return config;
}

} // namespace service
