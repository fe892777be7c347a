// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SignOut.h"

#include "account/AuthToken.h"
#include "history/ChatHistory.h"
#include "history/HistoryFiles.h"
#include "phonelink/PhoneLinkContextStore.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"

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

// The history with the files SQLite keeps beside it, told as one item. False when a window
// uses it or a file stays.
bool removeHistory(bool& inUse) {
    const QString path = history::ChatHistory::defaultFile();
    QString error;
    switch (history::removeHistoryFiles(path, error)) {
    case history::HistoryRemoval::Removed:
        say(QStringLiteral("Removed the chat history: %1").arg(path));
        return true;
    case history::HistoryRemoval::NothingThere:
        say(QStringLiteral("No chat history stored (%1).").arg(path));
        return true;
    case history::HistoryRemoval::InUse:
        inUse = true;
        return false;
    case history::HistoryRemoval::Failed:
        break;
    }
    say(QStringLiteral("Could not remove the chat history in %1: %2").arg(path, error));
    return false;
}

} // namespace

void signOut(std::function<void(int exitCode)> finished) {
    // First, so that nothing is removed while a window runs.
    bool inUse = false;
    const bool historyRemoved = removeHistory(inUse);
    if (inUse) {
        std::fputs("parlova-watch: a watch window is open and uses the chat history; close it "
                   "first\n",
                   stderr);
        // As the keyring's answer does, once the event loop runs.
        platform::mainQueue().post(nullptr, [finished = std::move(finished)] { finished(1); });
        return;
    }
    using Removal = account::AuthTokenStore::Removal;
    account::AuthTokenStore::shared().removeStored([finished = std::move(finished), historyRemoved](
                                                       Removal removal, const QString& errorText) {
        bool clean = historyRemoved;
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
        finished(clean ? 0 : 1);
    });
}

} // namespace app
