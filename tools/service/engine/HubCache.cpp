// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/HubCache.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace service {

namespace {

// Exactly one slash, with a letter or digit at the start of both sides: "openai/whisper-base"
// passes, while "whisper-base", "/etc/x" and "../x" do not.
const QRegularExpression hubName("^[A-Za-z0-9][A-Za-z0-9_.-]*/[A-Za-z0-9][A-Za-z0-9_.-]*$");
const QRegularExpression commitHash("^[0-9a-f]{40}$");

QString fromEnvironment(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

} // namespace

QString huggingFaceHubCache() {
    if (const QString hub = fromEnvironment("HF_HUB_CACHE"); !hub.isEmpty())
        return hub;
    if (const QString home = fromEnvironment("HF_HOME"); !home.isEmpty())
        return home + "/hub";
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           "/huggingface/hub";
}

HubSnapshot hubSnapshot(const QString& hubCache, const QString& repository) {
    HubSnapshot snapshot;
    // The pattern allows dots after the first character, so "a/b..c" matches it; the second test
    // turns that away.
    if (!hubName.match(repository).hasMatch() || repository.contains("..")) {
        snapshot.problem = repository + " is not a Hugging Face model name";
        return snapshot;
    }
    snapshot.repoFolder = "models--" + QString(repository).replace('/', "--");
    QFile ref(hubCache + "/" + snapshot.repoFolder + "/refs/main");
    if (!ref.open(QIODevice::ReadOnly)) {
        snapshot.problem = repository + " is not in the Hugging Face cache " + hubCache;
        return snapshot;
    }
    // Trimmed, so that a line end in the ref file does not become part of the folder name.
    const QString commit = QString::fromLatin1(ref.readAll().trimmed());
    if (!commitHash.match(commit).hasMatch()) {
        snapshot.problem = ref.fileName() + " names no commit";
        return snapshot;
    }
    // Set only once every check has passed: callers such as cachedHubFile take an empty commit as
    // failure, while repoFolder may be filled already. Whether the folder exists is not looked up.
    snapshot.commit = commit;
    snapshot.folder = hubCache + "/" + snapshot.repoFolder + "/snapshots/" + commit;
    return snapshot;
}

} // namespace service
