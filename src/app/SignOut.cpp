// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SignOut.h"

#include "account/AuthToken.h"
#include "history/ChatHistory.h"
#include "phonelink/PhoneLinkContextStore.h"
#include "platform/Preferences.h"

#include <QFile>

#include <cstdio>

namespace app {

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Returns false when the file is there and stays.
bool removeFile(const QString& path, const QString& what) {
    if (!QFile::exists(path)) {
        say(QStringLiteral("No %1 stored (%2).").arg(what, path));
        return true;
    }
    QFile file(path);
    if (!file.remove()) {
        say(QStringLiteral("Could not remove the %1 in %2: %3")
                .arg(what, path, file.errorString()));
        return false;
    }
    say(QStringLiteral("Removed the %1: %2").arg(what, path));
    return true;
}

// The history with the files SQLite keeps beside it, told as one item.
bool removeHistory() {
    const QString path = history::ChatHistory::defaultFile();
    for (const char* side : {"-wal", "-shm"})
        QFile::remove(path + QLatin1String(side));
    return removeFile(path, QStringLiteral("chat history"));
}

} // namespace

void signOut(std::function<void(int exitCode)> finished) {
    using Removal = account::AuthTokenStore::Removal;
    account::AuthTokenStore::shared().removeStored(
        [finished = std::move(finished)](Removal removal, const QString& errorText) {
            bool clean = true;
            switch (removal) {
            case Removal::Removed:
                say(QStringLiteral("Removed the sign-in token from the keyring."));
                break;
            case Removal::NothingStored:
                say(QStringLiteral("No sign-in token stored in the keyring."));
                break;
            case Removal::Failed:
                say(QStringLiteral("Could not reach the keyring (%1); a sign-in token stored "
                                   "there is still there.")
                        .arg(errorText));
                clean = false;
                break;
            }
            clean &= removeFile(platform::Preferences::shared().filePath(),
                                QStringLiteral("preferences and usage counts"));
            clean &= removeFile(phonelink::PhoneLinkContextStore::defaultFile(),
                                QStringLiteral("phone context"));
            clean &= removeHistory();
            finished(clean ? 0 : 1);
        });
}

} // namespace app
