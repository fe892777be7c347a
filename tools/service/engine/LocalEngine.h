// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/EngineSupervisor.h"
#include "engine/VoiceEngine.h"

namespace service {

class LocalWhisper;
struct ServiceOptions;

// The engine folder that scripts/setup-engine.sh fills: engine/ in the user's data dir.
QString defaultEngineDir();

// The service's own cache folder: the engine's log, the Whisper folders of each language.
QString serviceCacheDir();

// How the local engine is run for these options: transformers' OpenAI-compatible server in
// bf16 where the CPU computes it, else float32; its models kept loaded, with the chat model
// and what `whisper` preloads (if given) loaded at start.
EngineConfig localEngineConfig(const ServiceOptions& options, LocalWhisper* whisper);

// The English voice in the engine folder's Piper, with its model where the Hugging Face cache
// keeps it (HF_HUB_CACHE, HF_HOME or the user's cache dir).
VoiceConfig localVoiceConfig(const ServiceOptions& options);

// Writes a log line each time a model's download gets 5 % further, with its sizes, for
// scripts/run.sh's progress bar.
std::function<void(const LoadProgress&)> downloadLogger();

} // namespace service
