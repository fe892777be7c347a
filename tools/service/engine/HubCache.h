// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace service {

// The Hugging Face cache the engine downloads into: HF_HUB_CACHE, else HF_HOME/hub, else
// huggingface/hub in the user's cache folder.
QString huggingFaceHubCache();

// A model's main revision as the cache holds it.
struct HubSnapshot {
    QString repoFolder; // the model's folder name in the cache, as "models--openai--whisper-base"
    QString commit;     // empty, with the problem, when there is no snapshot
    QString folder;     // the snapshot's files
    QString problem;
};

// The cached snapshot of `repository` (a Hub name such as "openai/whisper-base") in `hubCache`.
// Only a Hub-shaped name and a commit's hex name become part of the path, so neither the name
// nor the cache's ref file can lead out of the cache.
HubSnapshot hubSnapshot(const QString& hubCache, const QString& repository);

} // namespace service
