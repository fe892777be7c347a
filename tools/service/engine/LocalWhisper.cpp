// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/LocalWhisper.h"

#include "RequestLog.h"
#include "ServiceOptions.h"

#include <QFileInfo>

namespace service {

namespace {

// Told the language, whisper-base gets half the words of espeak-ng's German questions wrong,
// whisper-small one in fifteen; in English both get one in 75 wrong, whisper-base in half the
// time.
QString defaultModelFor(const QString& language) {
    return language == "de" || language == "tr" ? largerLocalTranscribeModel
                                                : defaultLocalTranscribeModel;
}

const char startLanguage[] = "en"; // the interface's default

} // namespace

// Leaves the object in one of two forms: given_ set and byModel_ empty, or given_ empty and
// byModel_ with one or two entries. Neither changes afterwards, so the other methods read them
// without a lock.
LocalWhisper::LocalWhisper(const QString& model, const QString& hubCache, const QString& ownCache) {
    // A path that is no existing folder falls through and is taken as a Hub name.
    if (!model.isEmpty() && QFileInfo(model).isDir()) {
        given_ = model;
        return;
    }
    const QStringList models =
        model.isEmpty() ? QStringList{defaultLocalTranscribeModel, largerLocalTranscribeModel}
                        : QStringList{model};
    for (const QString& name : models)
        byModel_[name] = std::make_unique<WhisperLanguageFolders>(name, hubCache, ownCache);
}

// Null exactly when a folder was given; callers then use given_ itself.
WhisperLanguageFolders* LocalWhisper::foldersFor(const QString& language) {
    if (!given_.isEmpty())
        return nullptr;
    // With the defaults, "de" finds the larger model. With one named model the language's default
    // may not be in the map, and that single entry serves instead; the map is not empty here, as
    // given_ is.
    const auto chosen = byModel_.find(defaultModelFor(language));
    return chosen != byModel_.end() ? chosen->second.get() : byModel_.begin()->second.get();
}

QString LocalWhisper::modelFor(const QString& language) {
    WhisperLanguageFolders* folders = foldersFor(language);
    if (!folders)
        return given_;
    // A problem is only logged: the choice's model is still used.
    const WhisperModelChoice choice = folders->modelFor(language);
    if (!choice.problem.isEmpty())
        writeLog("parlova-service: transcribing without a set language: " + choice.problem);
    return choice.model;
}

QStringList LocalWhisper::preloaded() {
    if (!given_.isEmpty())
        return {given_};
    // No null check is needed, since the given folder has returned above.
    QStringList models{foldersFor(startLanguage)->modelFor(startLanguage).model};
    // A missing model goes in by its Hub name, which the engine can download. The first entry may
    // already be that name, so it is not listed twice.
    for (const auto& [name, folders] : byModel_)
        if (!folders->downloaded() && !models.contains(name))
            models.append(name);
    return models;
}

QString LocalWhisper::description() const {
    if (!given_.isEmpty())
        return given_;
    if (byModel_.size() == 1)
        return byModel_.begin()->first;
    // The languages are written out here, so a change in defaultModelFor has to be repeated.
    return QString("%1 (German, Turkish), else %2")
        .arg(largerLocalTranscribeModel, defaultLocalTranscribeModel);
}

} // namespace service
