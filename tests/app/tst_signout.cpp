// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyringSession.h"
#include "platform/SecureStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using platform::SecureStore;

namespace {

// Runs the built program with --sign-out as a child process and checks its exit code, its printed
// lines and what is left behind. Test and child share state only through the keyring and the files
// under the XDG folders, which the test fills and inspects itself. The case without a keyring ends
// with the token still stored, so a case added after it would not start empty.
const QString token = QStringLiteral("tok-do-not-print-42");
const QString deviceId = QStringLiteral("device-do-not-print-7");

// The paths are read from the environment on each call and must match the program's own, since the
// expected output lines contain them in full.
QString preferencesFile() {
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/parlova-watch/preferences.ini";
}
QString contextFile() {
    return qEnvironmentVariable("XDG_DATA_HOME") + "/parlova-watch/phone-link-context.json";
}
QString historyFile() {
    return qEnvironmentVariable("XDG_DATA_HOME") + "/parlova-watch/chat-history.sqlite3";
}

// Creates the parent folder first, because opening a file for writing does not. An existing file
// is truncated, and a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// `parlova-watch --sign-out` as a person runs it, in a session with a throw-away keyring and
// no display.
class TestSignOut : public QObject {
    Q_OBJECT

    std::optional<SecureStore::Outcome>
    keyring(const std::function<void(SecureStore&, SecureStore::Completion)>& call) {
        std::optional<SecureStore::Outcome> outcome;
        SecureStore store("parlova-watch", this);
        call(store, [&](const SecureStore::Result& result) { outcome = result.outcome; });
        // Turns the completion callback into a plain return value by running the event loop until
        // it fires. After 10 s without an answer the result is nullopt, which equals no Outcome,
        // so the caller's comparison fails instead of hanging.
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 10000))
            return std::nullopt;
        return outcome;
    }

    // Runs the program; its exit code and standard output.
    std::pair<int, QString> signOut(const QProcessEnvironment& environment) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(PARLOVA_WATCH_PATH), {"--sign-out"});
        // A program that does not start, hangs or crashes gives -1, which neither expected exit
        // code (0 or 1) can match.
        if (!program.waitForFinished(30000) || program.exitStatus() != QProcess::NormalExit)
            return {-1, {}};
        return {program.exitCode(), QString::fromUtf8(program.readAllStandardOutput())};
    }

    // Starts from this process's environment, so the child inherits the same XDG folders and
    // session bus; only the display variables go.
    static QProcessEnvironment headless() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        return environment;
    }

    void storeEverything() {
        QCOMPARE(keyring([](SecureStore& store, SecureStore::Completion done) {
                     store.write("token", token, std::move(done));
                 }),
                 SecureStore::Outcome::Done);
        QVERIFY(writeFile(preferencesFile(), "[General]\ndefault_language=de\n"
                                             "gpt4_premium_total=12\n"));
        QVERIFY(writeFile(contextFile(), "{\"deviceID\":\"" + deviceId.toUtf8() + "\"}"));
        // Just a few bytes of text, not a usable database, so the removal has to work without
        // opening it as one.
        QVERIFY(writeFile(historyFile(), "SQLite format 3"));
        QVERIFY(writeFile(historyFile() + "-wal", "pages"));
    }

private slots:
    void removesWhatIsStoredAndSaysWhat_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("everything stored")
            << true
            << QStringList{"Removed the sign-in token from the keyring.",
                           "Removed the preferences and usage counts: " + preferencesFile(),
                           "Removed the phone context: " + contextFile(),
                           "Removed the chat history: " + historyFile()};
        // When run after the row above, this relies on that sign-out having emptied everything. It
        // also shows that signing out with nothing stored is a success.
        QTest::newRow("nothing stored")
            << false
            << QStringList{"No sign-in token stored in the keyring.",
                           "No preferences and usage counts stored (" + preferencesFile() + ").",
                           "No phone context stored (" + contextFile() + ").",
                           "No chat history stored (" + historyFile() + ")."};
    }
    void removesWhatIsStoredAndSaysWhat() {
        QFETCH(bool, stored);
        QFETCH(QStringList, lines);
        if (stored)
            storeEverything();
        // A failed check inside storeEverything returns only from that function, so the failure
        // has to be looked up here to stop the case.
        if (QTest::currentTestFailed())
            return;

        const auto [exitCode, output] = signOut(headless());
        QCOMPARE(exitCode, 0);
        // The line end after the last line would give an empty extra entry, which SkipEmptyParts
        // drops. Number, order and wording of the lines all have to match.
        QCOMPARE(output.split('\n', Qt::SkipEmptyParts), lines);
        QVERIFY(!output.contains(token) && !output.contains(deviceId));
        QCOMPARE(keyring([](SecureStore& store, SecureStore::Completion done) {
                     store.read("token", std::move(done));
                 }),
                 SecureStore::Outcome::NotFound);
        QVERIFY(!QFile::exists(preferencesFile()));
        QVERIFY(!QFile::exists(contextFile()));
        QVERIFY(!QFile::exists(historyFile()) && !QFile::exists(historyFile() + "-wal"));
    }

    void withoutAKeyringRemovesTheFilesAndFails() {
        storeEverything();
        QProcessEnvironment environment = headless();
        // Replaces the bus address for the child only; this process keeps its own and can still
        // read the keyring below.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/parlova-bus");
        const auto [exitCode, output] = signOut(environment);
        // The exit code reports the keyring failure even though the files are removed, so one
        // failing step must not stop the others.
        QCOMPARE(exitCode, 1);
        QVERIFY2(output.startsWith("Could not reach the keyring"), qPrintable(output));
        QVERIFY(!QFile::exists(preferencesFile()));
        QVERIFY(!QFile::exists(contextFile()));
        QVERIFY(!QFile::exists(historyFile()) && !QFile::exists(historyFile() + "-wal"));
        // What could not be reached is still there.
        QCOMPARE(keyring([](SecureStore& store, SecureStore::Completion done) {
                     store.read("token", std::move(done));
                 }),
                 SecureStore::Outcome::Done);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The test object lives and runs inside the callback, so its keyring calls and child processes
    // all fall within the private session.
    return testsupport::runWithPrivateKeyring(argc, argv, [&] {
        TestSignOut test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "tst_signout.moc"
