// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/WhisperLanguageFolders.h"

#include <QStringList>

#include <map>
#include <memory>

namespace service {

// The local engine's Whisper for each language: the model given, or by default whisper-small
// where whisper-base hears too little (German, Turkish) and whisper-base elsewhere, each told
// the language through its folder. Safe to use from any thread.
class LocalWhisper {
public:
    // `model`: a Hub name or a folder for every language; empty: the defaults.
    LocalWhisper(const QString& model, const QString& hubCache, const QString& ownCache);

    // What a recording in `language` is sent to; a log line says why when Whisper is left to
    // detect the language.
    QString modelFor(const QString& language);
    // What the engine loads at start: the folder of the interface's default language, and each
    // model that is not in the cache yet, so that it is downloaded then.
    QStringList preloaded();
    // For the log: the models, as named.
    QString description() const;

private:
    WhisperLanguageFolders* foldersFor(const QString& language);

    QString given_; // a folder, used as it is
    std::map<QString, std::unique_ptr<WhisperLanguageFolders>> byModel_;
};

} // namespace service
