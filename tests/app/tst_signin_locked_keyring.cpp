// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyringSession.h"
#include "SignInFixture.h"
#include "platform/SecretServiceUnlock.h"

using namespace std::chrono_literals;

namespace {

const QString storedToken = QStringLiteral("valid-but-locked-away");

} // namespace

// One process, one keyring: the application's token store loads once per process. The
// keyring holds the application's token and is locked (see KeyringSession.h).
class TestSignInLockedKeyring : public QObject {
    Q_OBJECT
private slots:
    // Nobody answers the unlock prompt: after the bounded wait the sign-in goes on with the
    // phone's identifier, keeps the new token in memory and leaves the stored one alone.
    void signInGoesOnWithTheTokenInMemory() {
        platform::setSecretUnlockPromptWait(1500ms);
        testsupport::SilentPrompter prompter;
        QVERIFY(prompter.isRegistered());

        SignInFixture fixture;
        QVERIFY(fixture.giveDeviceId("dev"));
        fixture.server().enqueue(answers::reply(200, answers::getUser("next", "de")));
        fixture.run();
        QVERIFY(!account::AuthTokenStore::shared().isLoaded());
        QTRY_COMPARE_WITH_TIMEOUT(prompter.begun(), 1, 30000);
        QVERIFY(
            QTest::qWaitFor([] { return account::AuthTokenStore::shared().isLoaded(); }, 10000));
        QVERIFY(fixture.settle(1));
        QCOMPARE(fixture.sent(), QByteArrayList{requests::deviceLogin("dev")});
        QVERIFY(fixture.login().isLoggedIn());
        QCOMPARE(fixture.phoneNeeded(), 0);
        QCOMPARE(account::readAuthToken(), std::optional<QString>("next"));
        QVERIFY(account::AuthTokenStore::shared().keepsInMemoryOnly());

        QStringList storeLines;
        for (const QString& line : fixture.capture().lines())
            if (line.contains("secure credential store"))
                storeLines << line;
        QCOMPARE(storeLines.size(), 1);
        QVERIFY2(storeLines.first().startsWith("The secure credential store stays locked (no "
                                               "answer to its unlock prompt within 1.5 s)"),
                 qPrintable(storeLines.first()));
        for (const QString& line : fixture.capture().lines())
            QVERIFY2(!line.contains(storedToken) && !line.contains("token=next"), qPrintable(line));

        QVERIFY(testsupport::unlockPrivateKeyring());
        QCOMPARE(testsupport::readInFreshClient("parlova-watch", "token"),
                 std::optional<QString>(storedToken));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return testsupport::runWithLockedKeyring(argc, argv, {{"parlova-watch", "token", storedToken}},
                                             [&] {
                                                 TestSignInLockedKeyring test;
                                                 return QTest::qExec(&test, argc, argv);
                                             });
}

#include "tst_signin_locked_keyring.moc"
