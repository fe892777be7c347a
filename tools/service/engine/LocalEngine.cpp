// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/LocalEngine.h"

#include "ServiceOptions.h"

#include <QStandardPaths>

namespace service {

QString defaultEngineDir() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/engine";
}

EngineConfig localEngineConfig(const ServiceOptions& options) {
    const QString dir = options.engineDir.isEmpty() ? defaultEngineDir() : options.engineDir;
    EngineConfig config;
    config.program = dir + "/bin/transformers";
    config.arguments = {"serve", "--dtype",     "float32", "--model-timeout",
                        "-1",    "--log-level", "warning"};
    config.models = {options.upstreamModel.isEmpty() ? QString(defaultLocalModel)
                                                     : options.upstreamModel};
    if (options.transcribeUrl.isEmpty())
        config.models.append(options.transcribeModel.isEmpty()
                                 ? QString(defaultLocalTranscribeModel)
                                 : options.transcribeModel);
    return config;
}

} // namespace service
