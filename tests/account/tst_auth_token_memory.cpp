// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
#include "KeyringSession.h"
#include "account/AuthToken.h"
#include "platform/Preferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using account::AuthTokenStore;

// Runs with no Secret Service reachable.
class TestAuthTokenMemory : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QVERIFY(dir_.isValid());
        // Counts up before use, giving prefs-1.ini, then prefs-2.ini, so the legacy token set in
        // one test cannot reach the other.
        prefsPath_ = dir_.filePath(QStringLiteral("prefs-%1.ini").arg(++run_));
        platform::Preferences::setSharedFile(prefsPath_);
    }

    void tokenLivesInMemoryOnlyWithOneLine() {
        // Has to exist before the store, because the single line it expects may be written during
        // the load.
        testsupport::DiagnosticsCapture capture;
        AuthTokenStore store(QStringLiteral("memory-only"));
        // The outer optional tells whether the callback ran, the inner one whether it brought a
        // token. An outer value holding nullopt means "loaded, nothing found".
        std::optional<std::optional<QString>> seen;
        store.whenLoaded(&store, [&](const std::optional<QString>& token) { seen = token; });
        QTRY_VERIFY(seen.has_value());
        QCOMPARE(*seen, std::nullopt);
        QVERIFY(store.keepsInMemoryOnly());

        store.store(QStringLiteral("in-memory-secret"));
        QCOMPARE(store.read(), std::optional<QString>("in-memory-secret"));
        // A second token checks that the notice is not repeated for each store: the count below
        // must still be 1.
        store.store(QStringLiteral("in-memory-secret-2"));
        QCOMPARE(store.read(), std::optional<QString>("in-memory-secret-2"));
        // Writes out pending preference changes, so a token that had slipped into them would be in
        // the file read below.
        platform::Preferences::shared().sync();

        const QStringList lines = capture.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("The secure credential store is not available ("),
                 qPrintable(lines.first()));
        QVERIFY(
            lines.first().endsWith("); the auth token is kept in memory until the program ends."));
        QVERIFY(!lines.first().contains("in-memory-secret"));
        QFile prefs(prefsPath_);
        // The file may not exist, as this test sets no preference; then there is nothing to
        // search.
        if (prefs.open(QIODevice::ReadOnly))
            QVERIFY(!prefs.readAll().contains("in-memory-secret"));
    }

    // Without a secure store to move it into, the older token is used but not deleted:
    // deleting it would lose it for good.
    void legacyPreferenceIsUsedAndKept() {
        // Set before the store exists, so the load can find it.
        platform::Preferences::shared().setValue("token", "legacy-tok");
        AuthTokenStore store(QStringLiteral("memory-only"));
        std::optional<std::optional<QString>> seen;
        store.whenLoaded(&store, [&](const std::optional<QString>& token) { seen = token; });
        QTRY_VERIFY(seen.has_value());
        QCOMPARE(*seen, std::optional<QString>("legacy-tok"));
        QCOMPARE(platform::Preferences::shared().text("token"),
                 std::optional<QString>("legacy-tok"));
    }

private:
    QTemporaryDir dir_;
    QString prefsPath_;
    int run_ = 0;
};

int main(int argc, char** argv) {
    // Comes before the application object and the stores, so nothing can have connected to a
    // Secret Service by the time a token is loaded.
    testsupport::useNoSecretService();
    QCoreApplication app(argc, argv);
    TestAuthTokenMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_auth_token_memory.moc"
