// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/WhisperLanguageFolders.h"

#include "engine/HubCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

namespace service {

namespace {

// Only a code of this shape becomes part of a path.
const QRegularExpression languageCode("^[a-z]{2}$");

// The snapshot's generation config, or why there is none.
QJsonObject readGenerationConfig(const QString& path, QString& problem) {
    // On failure `problem` is set and the returned object is empty; on success `problem` is left
    // as it was, so the caller must pass in an empty string and test that, not the object.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = "cannot read " + path + ": " + file.errorString();
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON is not enough: a top-level array parses without error but fails here too.
    // `document.object()` then gives an empty object.
    if (!document.isObject())
        problem = path + " is not a JSON object (" + error.errorString() + ")";
    return document.object();
}

} // namespace

WhisperLanguageFolders::WhisperLanguageFolders(QString hubModel, QString hubCache, QString ownCache)
    : hubModel_(std::move(hubModel)), hubCache_(std::move(hubCache)),
      ownCache_(std::move(ownCache)) {}

WhisperModelChoice WhisperLanguageFolders::modelFor(const QString& language) {
    std::lock_guard lock(mutex_);
    // The lock is held through make() as well, so two threads asking for the same language do not
    // build its folder twice. A remembered folder counts only while its config is still on disk;
    // if it was deleted since, it is made again.
    if (const auto found = made_.constFind(language);
        found != made_.cend() && QFileInfo::exists(*found + "/generation_config.json"))
        return {*found, {}};
    WhisperModelChoice choice = make(language);
    // A failure is not remembered, so the next call tries again, for instance once the snapshot
    // has been downloaded.
    if (choice.problem.isEmpty())
        made_.insert(language, choice.model);
    return choice;
}

bool WhisperLanguageFolders::downloaded() const {
    const HubSnapshot snapshot = hubSnapshot(hubCache_, hubModel_);
    return !snapshot.commit.isEmpty() &&
           QFileInfo::exists(snapshot.folder + "/generation_config.json");
}

WhisperModelChoice WhisperLanguageFolders::make(const QString& language) const {
    const auto hub = [this](const QString& problem) {
        return WhisperModelChoice{hubModel_, problem};
    };
    // This comes before `language` is used in any path. The message quotes at most 20 characters
    // of it.
    if (!languageCode.match(language).hasMatch())
        return hub("\"" + language.left(20) + "\" is not an ISO 639-1 code");
    const HubSnapshot cached = hubSnapshot(hubCache_, hubModel_);
    if (cached.commit.isEmpty())
        return hub(cached.problem);
    const QDir snapshot(cached.folder);
    QString problem;
    QJsonObject generation =
        readGenerationConfig(snapshot.filePath("generation_config.json"), problem);
    if (!problem.isEmpty())
        return hub(problem);
    // The model lists its languages as tokens, so "de" is looked up as "<|de|>". A config without
    // "lang_to_id" gives an empty object here and so knows no language.
    if (!generation.value("lang_to_id").toObject().contains("<|" + language + "|>"))
        return hub(hubModel_ + " does not know the language \"" + language + "\"");

    // The commit is part of the path, so a new snapshot gets new folders and does not reuse links
    // into an old one.
    const QString folder =
        ownCache_ + "/whisper-language/" + cached.repoFolder + "/" + cached.commit;
    const QString target = folder + "/" + language;
    // Made by an earlier run of the service. The config's presence stands for a whole folder,
    // because the folder gets this name only after everything is in it.
    if (QFileInfo::exists(target + "/generation_config.json"))
        return {target, {}};
    if (!QDir().mkpath(folder))
        return hub("cannot make " + folder);
    // Made aside and renamed at once, so that the engine never sees half a folder.
    QTemporaryDir draft(folder + "/" + language + "-XXXXXX");
    // The draft lies beside its target, so the rename stays within one file system. On each early
    // return below, its destructor removes the unfinished folder.
    if (!draft.isValid())
        return hub("cannot make a folder in " + folder + ": " + draft.errorString());
    // QDir::System makes the list include links that point nowhere, which the check in the loop
    // needs to see.
    const QFileInfoList files =
        snapshot.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& file : files) {
        if (file.fileName() == "generation_config.json")
            continue;
        if (!file.exists()) // a link whose download is gone
            return hub("the snapshot's " + file.fileName() + " is missing");
        if (!QFile::link(file.absoluteFilePath(), draft.filePath(file.fileName())))
            return hub("cannot link " + file.fileName() + " into " + draft.path());
    }
    generation.insert("language", language);
    generation.insert("task", "transcribe");
    QSaveFile config(draft.filePath("generation_config.json"));
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QJsonDocument(generation).toJson()) < 0 || !config.commit())
        return hub("cannot write " + config.fileName() + ": " + config.errorString());
    // The rename fails when the target is already there with files in it. That is no problem if
    // its config exists: the other folder is used and this draft is dropped.
    if (!QDir().rename(draft.path(), target) &&
        !QFileInfo::exists(target + "/generation_config.json")) // made meanwhile by another
        return hub("cannot make " + target);
    return {target, {}};
}

} // namespace service
