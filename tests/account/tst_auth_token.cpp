// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
#include "KeyringSession.h"
#include "LoadedToken.h"
#include "RecordingAnswerSink.h"
#include "ScriptedHttpServer.h"
#include "account/AuthToken.h"
#include "chat/ChatAnswerStream.h"
#include "platform/Endpoints.h"
#include "platform/Preferences.h"
#include "platform/SecureStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using account::AuthTokenStore;
using platform::SecureStore;
using testsupport::loadedToken;

namespace {

// A fresh UUID per call keeps the test functions apart: they share one keyring and one temporary
// directory, so a fixed service or file name would let one see what another left.
QString uniqueName(const char* prefix) {
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// What the keyring itself holds, read past any AuthTokenStore.
std::optional<QString> keyringItem(const QString& service) {
    // Stays empty until the callback has run, which tells "no answer yet" from an answer that
    // found nothing.
    std::optional<SecureStore::Result> result;
    QObject owner;
    SecureStore(service, &owner).read(QStringLiteral("token"), [&](const SecureStore::Result& r) {
        result = r;
    });
    // A timeout or a failure comes back as a text that no test expects. Were it nullopt, a check
    // that the item is gone would pass on a keyring that never answered.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
        return QStringLiteral("<no answer from the keyring>");
    if (result->outcome == SecureStore::Outcome::Failed)
        return QStringLiteral("<keyring failed: %1>").arg(result->errorText);
    if (result->outcome == SecureStore::Outcome::NotFound)
        return std::nullopt;
    return result->value;
}

// A failed QCOMPARE inside the callback returns before `done` is set, so the wait below then runs
// its full 10 seconds. The macros leave this helper only; the calling test function goes on,
// marked as failed.
void putKeyringItem(const QString& service, const QString& value) {
    bool done = false;
    QObject owner;
    SecureStore(service, &owner)
        .write(QStringLiteral("token"), value, [&](const SecureStore::Result& r) {
            QCOMPARE(r.outcome, SecureStore::Outcome::Done);
            done = true;
        });
    QVERIFY(QTest::qWaitFor([&] { return done; }, 10000));
}

// A file that cannot be opened reads as empty, so a preferences file that was never written counts
// as holding no token.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestAuthToken : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function. The new file keeps a "token" preference set by
    // one function from being taken for a legacy token in the next.
    void init() {
        QVERIFY(dir_.isValid());
        prefsPath_ = dir_.filePath(uniqueName("prefs-") + ".ini");
        platform::Preferences::setSharedFile(prefsPath_);
    }

    void storedTokenSurvivesIntoTheNextRun() {
        const QString service = uniqueName("svc-");
        {
            AuthTokenStore first(service);
            QCOMPARE(loadedToken(first), std::nullopt);
            // Nothing waits for the write: read() has the new value at once, and the keyring must
            // still receive it although the store goes out of scope right after.
            first.store(QStringLiteral("tok-1"));
            QCOMPARE(first.read(), std::optional<QString>("tok-1"));
        }
        QCOMPARE(keyringItem(service), std::optional<QString>("tok-1"));
        AuthTokenStore second(service);
        QCOMPARE(loadedToken(second), std::optional<QString>("tok-1"));
        QVERIFY(!second.keepsInMemoryOnly());
        // Storing nullopt removes the keyring item; an empty value left in its place would fail
        // the check below.
        second.store(std::nullopt);
        QCOMPARE(second.read(), std::nullopt);
        QCOMPARE(keyringItem(service), std::nullopt);
        QVERIFY(!fileBytes(prefsPath_).contains("tok-1"));
    }

    void legacyPreferenceMovesIntoTheKeyring() {
        const QString service = uniqueName("svc-");
        platform::Preferences::shared().setValue("token", "legacy-tok");
        // A second key shows that the move takes out the token alone and leaves the other
        // preferences in the file.
        platform::Preferences::shared().setValue("default_language", "de");
        // Puts the token on disk before the move. Without it the later check of the raw file could
        // pass because the token had never been written.
        platform::Preferences::shared().sync();

        AuthTokenStore store(service);
        QCOMPARE(loadedToken(store), std::optional<QString>("legacy-tok"));
        // Polled, since the token may be handed out before the preference is removed. The keyring
        // and the file are looked at after that.
        QTRY_VERIFY(!platform::Preferences::shared().contains("token"));
        QCOMPARE(keyringItem(service), std::optional<QString>("legacy-tok"));
        const QByteArray onDisk = fileBytes(prefsPath_);
        QVERIFY(!onDisk.contains("legacy-tok"));
        QVERIFY(onDisk.contains("default_language"));
        // The next run finds it in the keyring only.
        AuthTokenStore next(service);
        QCOMPARE(loadedToken(next), std::optional<QString>("legacy-tok"));
    }

    void keyringTokenWinsOverAStaleLegacyPreference() {
        const QString service = uniqueName("svc-");
        putKeyringItem(service, "current");
        platform::Preferences::shared().setValue("token", "stale");
        AuthTokenStore store(service);
        QCOMPARE(loadedToken(store), std::optional<QString>("current"));
        // The stale preference is dropped, not copied: the keyring item compared next still has
        // its own value.
        QVERIFY(!platform::Preferences::shared().contains("token"));
        QCOMPARE(keyringItem(service), std::optional<QString>("current"));
    }

    void readersBeforeTheLoadWaitForIt() {
        const QString service = uniqueName("svc-");
        putKeyringItem(service, "waited-for");
        AuthTokenStore store(service);
        QStringList seen;
        // Both callbacks are registered before the event loop has turned, so they have to be kept
        // until the keyring answers and then run once each, in this order.
        store.whenLoaded(&store,
                         [&](const std::optional<QString>& t) { seen << "1:" + t.value_or("-"); });
        store.whenLoaded(&store,
                         [&](const std::optional<QString>& t) { seen << "2:" + t.value_or("-"); });
        QVERIFY(!store.isLoaded());
        // Before the load ends nullopt means "not known yet", not "no token"; isLoaded() tells the
        // two apart.
        QCOMPARE(store.read(), std::nullopt);
        QTRY_COMPARE(seen, (QStringList{"1:waited-for", "2:waited-for"}));
        QVERIFY(store.isLoaded());
    }

    void tokenStoredDuringTheLoadWins() {
        const QString service = uniqueName("svc-");
        putKeyringItem(service, "old");
        platform::Preferences::shared().setValue("token", "older");
        AuthTokenStore store(service);
        store.load();
        // The event loop has not turned since load(), so the keyring's "old" is still on its way.
        // When it arrives it must replace neither the value in memory nor the one being written.
        store.store(QStringLiteral("new"));
        QCOMPARE(loadedToken(store), std::optional<QString>("new"));
        QCOMPARE(keyringItem(service), std::optional<QString>("new"));
        QVERIFY(!platform::Preferences::shared().contains("token"));
    }

    // The token travels in the Authorization header and nowhere else: not in any
    // diagnostic line of the whole round trip, not in the preferences.
    void canaryTokenNeverReachesDiagnostics() {
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        testsupport::ScriptedReply reply;
        reply.body = "data: {\"content\":\"hi\"}\n\n";
        // The body has 24 bytes, so pieces of 5 cut the line several times, and the stream has to
        // join them before it can report one line.
        reply.pieceSize = 5;
        server.enqueue(reply, "/api/chats");
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());

        // In place before the token is first stored, so that lines from storing, sending and
        // answering are all searched.
        testsupport::DiagnosticsCapture capture;
        const QString canary = uniqueName("canary-");
        // The other test functions use stores of their own, so the shared one is still empty here.
        // Loading it first also keeps the load out of the way of the store that follows.
        QCOMPARE(loadedToken(AuthTokenStore::shared()), std::nullopt);
        account::storeAuthToken(canary);

        testsupport::RecordingAnswerSink sink;
        chat::AnswerStream stream(sink);
        const auto request =
            chat::buildChatRequest(chat::Prompt{QString("hello"), std::nullopt, 250, QString()},
                                   {{"bytes", "a.txt", "text/plain"}});
        QVERIFY(request);
        stream.start(*request);
        QTRY_COMPARE(sink.ends.size(), 1);
        QCOMPARE(sink.ends.first().error, std::nullopt);
        QCOMPARE(sink.decoded(),
                 (QStringList{"status 200", "line data: {\"content\":\"hi\"}", "end"}));

        QCOMPARE(server.requests().size(), 1);
        // The header carries the bare token, with no scheme word in front.
        QCOMPARE(server.requests().at(0).header("Authorization"), canary.toUtf8());
        // Guards the loop below, which would pass without checking anything if the capture were
        // empty.
        QVERIFY(capture.lines().size() > 5);
        for (const QString& line : capture.lines())
            QVERIFY2(!line.contains(canary), qPrintable(line));
        QVERIFY(!fileBytes(prefsPath_).contains(canary.toUtf8()));
        // The shared store's service name; the token did reach the keyring, so its absence
        // elsewhere is not due to a store that failed.
        QCOMPARE(keyringItem("parlova-watch"), std::optional<QString>(canary));
    }

private:
    QTemporaryDir dir_;
    QString prefsPath_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The test object is made inside the callback, so its stores and its directory exist only
    // while the private keyring is up.
    return testsupport::runWithPrivateKeyring(argc, argv, [&] {
        TestAuthToken test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "tst_auth_token.moc"
