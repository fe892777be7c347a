// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/HubCache.h"

#include <QHash>
#include <QString>

#include <mutex>

namespace service {

// What a recording in one language is transcribed with.
struct WhisperModelChoice {
    QString model;   // a folder that transcribes in the language, or the Hub model as named
    QString problem; // why the Hub model is used instead of a folder; empty when there is none
};

// The engine's Whisper guesses the language unless its generation_config.json names one, and
// the engine takes a folder as a model. So a recording in language L is transcribed with a
// folder of our own, made once per model, snapshot and language: links to the files of the
// model's snapshot in the Hugging Face cache, except generation_config.json, which is the
// snapshot's with the language set. Safe to use from any thread.
class WhisperLanguageFolders {
public:
    // `hubModel`: a Hub name, as "openai/whisper-base"; `hubCache`: where its snapshots are;
    // `ownCache`: where the folders are made.
    WhisperLanguageFolders(QString hubModel, QString hubCache, QString ownCache);

    // The folder for `language`, an ISO 639-1 code such as "de"; the Hub model itself (Whisper
    // detects the language) when the code is not one the model knows or no folder can be made.
    WhisperModelChoice modelFor(const QString& language);

    // Whether the model's snapshot is in the cache.
    bool downloaded() const;

private:
    WhisperModelChoice make(const QString& language) const;

    QString hubModel_;
    QString hubCache_;
    QString ownCache_;
    std::mutex mutex_;
    QHash<QString, QString> made_; // language → its folder
};

} // namespace service
