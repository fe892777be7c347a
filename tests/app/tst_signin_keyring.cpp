// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyringSession.h"
#include "SignInFixture.h"
#include "platform/SecureStore.h"

using platform::SecureStore;

// One process, one keyring: the application's token store loads once per process.
class TestSignInKeyring : public QObject {
    Q_OBJECT
private slots:
    // The token is written through a separate store object, leaving the application's own token
    // store untouched until the sign-in asks for it.
    void tokenStepWaitsForTheKeyring() {
        std::optional<SecureStore::Outcome> written;
        SecureStore("parlova-watch", this)
            .write("token", "kept in the keyring",
                   [&](const SecureStore::Result& result) { written = result.outcome; });
        // The write completes in a callback, so the event loop has to run until the outcome is
        // there.
        QVERIFY(QTest::qWaitFor([&] { return written.has_value(); }, 10000));
        QCOMPARE(*written, SecureStore::Outcome::Done);

        SignInFixture fixture;
        QVERIFY(fixture.giveDeviceId("dev"));
        fixture.server().enqueue(answers::reply(200, answers::getUser("next", "de")));
        fixture.run();
        // The keyring answers over D-Bus, so the sequence has started before the token is in.
        QVERIFY(!account::AuthTokenStore::shared().isLoaded());
        QVERIFY(fixture.settle(1));
        // Had the token step not waited, the only request would be a device login for "dev".
        QCOMPARE(fixture.sent(), QByteArrayList{requests::tokenLogin("kept in the keyring")});
        QVERIFY(fixture.login().isLoggedIn());
        QCOMPARE(account::readAuthToken(), std::optional<QString>("next"));
        // The new token went to the keyring too, and not just into memory.
        QVERIFY(!account::AuthTokenStore::shared().keepsInMemoryOnly());
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The tests run inside the callback, while the private keyring exists.
    return testsupport::runWithPrivateKeyring(argc, argv, [&] {
        TestSignInKeyring test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "tst_signin_keyring.moc"
