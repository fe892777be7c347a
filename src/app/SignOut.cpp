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
#include <memory>

namespace app {

namespace {

// Flushed line by line, since stdout is buffered in blocks when it goes to a pipe or a file.
void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Returns false when the file is there and stays.
bool removeFile(const QString& path, const QString& what) {
    // A missing file counts as success, so signing out twice still gives exit code 0.
    if (!QFile::exists(path)) {
        say(QStringLiteral("No %1 stored (%2).").arg(what, path));
        return true;
    }
    // A QFile object instead of the static QFile::remove(), because errorString() below needs it
    // to name the reason.
    QFile file(path);
    if (!file.remove()) {
        say(QStringLiteral("Could not remove the %1 in %2: %3")
                .arg(what, path, file.errorString()));
        return false;
    }
    say(QStringLiteral("Removed the %1: %2").arg(what, path));
    return true;
}

// The history with the files SQLite keeps beside it, told as one item. False when a file
// stays.
bool removeHistory(history::HistoryRemoval& removal) {
    const QString path = history::ChatHistory::defaultFile();
    QString error;
    switch (removal.remove(error)) {
    case history::HistoryRemoval::Outcome::Removed:
        say(QStringLiteral("Removed the chat history: %1").arg(path));
        return true;
    case history::HistoryRemoval::Outcome::NothingThere:
        say(QStringLiteral("No chat history stored (%1).").arg(path));
        return true;
    case history::HistoryRemoval::Outcome::Failed:
        break;
    }
    say(QStringLiteral("Could not remove the chat history in %1: %2").arg(path, error));
    return false;
}

} // namespace

void signOut(std::function<void(int exitCode)> finished) {
    // Held from the start, so that nothing is removed while a window runs, and no window opens
    // the history until it is gone.
    auto historyRemoval =
        std::make_shared<history::HistoryRemoval>(history::ChatHistory::defaultFile());
    if (historyRemoval->inUse()) {
        std::fputs("parlova-watch: a watch window is open and uses the chat history; close it "
                   "first\n",
                   stderr);
        // As the keyring's answer does, once the event loop runs.
        platform::mainQueue().post(nullptr, [finished = std::move(finished)] { finished(1); });
        return;
    }
    using Removal = account::AuthTokenStore::Removal;
    account::AuthTokenStore::shared().removeStored([finished = std::move(finished), historyRemoval](
                                                       Removal removal, const QString& errorText) {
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
        clean &= removeHistory(*historyRemoval);
        finished(clean ? 0 : 1);
    });
}

} // namespace app
