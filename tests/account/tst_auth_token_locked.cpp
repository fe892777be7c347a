// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
#include "IsolatedPreferences.h"
#include "KeyringSession.h"
#include "LoadedToken.h"
#include "account/AuthToken.h"
#include "platform/Preferences.h"
#include "platform/SecretServiceUnlock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using account::AuthTokenStore;
using testsupport::loadedToken;
using namespace std::chrono_literals;

namespace {

const QString service = QStringLiteral("locked-svc");
const QString storedToken = QStringLiteral("stored-before-the-lock");
const QString lockedLine = QStringLiteral("The secure credential store stays locked (");
const QString lockedLineEnd = QStringLiteral("); the auth token is kept in memory until the "
                                             "program ends, and the stored one is left as it is.");

} // namespace

// Runs on a private keyring that holds `storedToken` and is locked (see KeyringSession.h):
// QtKeychain alone reads that as "not found".
class TestAuthTokenLocked : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QVERIFY(preferences_.isValid());
        prefsPath_ = preferences_.useFreshFile();
        platform::setSecretUnlockPromptWait(10s);
        QCOMPARE(testsupport::privateKeyringLocked(), std::optional<bool>(true));
    }

    // No prompter can show the prompt, so the keyring dismisses it at once, as when the person
    // cancels it.
    void dismissedUnlockKeepsTheTokenInMemoryWithOneLine() {
        testsupport::DiagnosticsCapture capture;
        AuthTokenStore store(service);
        QCOMPARE(loadedToken(store), std::nullopt);
        QVERIFY(store.keepsInMemoryOnly());

        store.store(QStringLiteral("signed-in-while-locked"));
        QCOMPARE(store.read(), std::optional<QString>("signed-in-while-locked"));
        store.store(std::nullopt);
        QCOMPARE(store.read(), std::nullopt);

        const QStringList lines = capture.lines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first(), lockedLine + "its unlock prompt was dismissed" + lockedLineEnd);
        QCOMPARE(testsupport::privateKeyringLocked(), std::optional<bool>(true));
        QFile prefs(prefsPath_);
        if (prefs.open(QIODevice::ReadOnly))
            QVERIFY(!prefs.readAll().contains("signed-in-while-locked"));
    }

    // Nobody answers: the wait ends and the load goes on. The prompt stays up for the person
    // (dismissing one that is still opening would end gnome-keyring 42), and the daemon with
    // the keyring's token lives on.
    void unansweredUnlockEndsAfterTheWait() {
        platform::setSecretUnlockPromptWait(1500ms);
        testsupport::SilentPrompter prompter;
        QVERIFY(prompter.isRegistered());
        testsupport::DiagnosticsCapture capture;
        QElapsedTimer clock;
        clock.start();
        AuthTokenStore store(service);
        QCOMPARE(loadedToken(store), std::nullopt);
        QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(prompter.begun(), 1);
        QVERIFY(store.keepsInMemoryOnly());
        const QStringList lines = capture.lines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first(),
                 lockedLine + "no answer to its unlock prompt within 1.5 s" + lockedLineEnd);
        QTest::qWait(500);
        QCOMPARE(prompter.stopped(), 0);
        QCOMPARE(testsupport::privateKeyringLocked(), std::optional<bool>(true));
    }

    // A token stored while the load still waits for the keyring stays in memory as well.
    void tokenStoredDuringTheLoadStaysInMemory() {
        testsupport::DiagnosticsCapture capture;
        AuthTokenStore store(service);
        store.load();
        store.store(QStringLiteral("stored-during-the-load"));
        QCOMPARE(loadedToken(store), std::optional<QString>("stored-during-the-load"));
        QVERIFY(store.keepsInMemoryOnly());
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY(capture.lines().first().startsWith(lockedLine));
    }

    // As without a secure store: the older token is used and kept where it is.
    void legacyPreferenceIsUsedAndKept() {
        platform::Preferences::shared().setValue("token", "legacy-tok");
        testsupport::DiagnosticsCapture capture;
        AuthTokenStore store(service);
        QCOMPARE(loadedToken(store), std::optional<QString>("legacy-tok"));
        QVERIFY(store.keepsInMemoryOnly());
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY(!capture.lines().first().contains("legacy-tok"));
        QCOMPARE(platform::Preferences::shared().text("token"),
                 std::optional<QString>("legacy-tok"));
    }

    // A locked keyring that holds nothing for the service still reads as "not found", with
    // no prompt and no line. (This process's first read through QtKeychain: see
    // unlockPrivateKeyring.)
    void nothingStoredIsStillNotFound() {
        testsupport::SilentPrompter prompter;
        testsupport::DiagnosticsCapture capture;
        AuthTokenStore store(QStringLiteral("nothing-stored-here"));
        QCOMPARE(loadedToken(store), std::nullopt);
        QVERIFY(!store.keepsInMemoryOnly());
        QCOMPARE(prompter.begun(), 0);
        QCOMPARE(capture.lines(), QStringList());
    }

    // Last: after all of the above the keyring, once unlocked, still holds the token it held.
    void storedTokenIsLeftAsItWas() {
        QVERIFY(testsupport::unlockPrivateKeyring());
        QCOMPARE(testsupport::readInFreshClient(service, "token"),
                 std::optional<QString>(storedToken));
    }

private:
    testsupport::IsolatedPreferences preferences_;
    QString prefsPath_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return testsupport::runWithLockedKeyring(argc, argv, {{service, "token", storedToken}}, [&] {
        TestAuthTokenLocked test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "tst_auth_token_locked.moc"
