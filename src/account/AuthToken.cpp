// SPDX-License-Identifier: GPL-3.0-or-later
#include "account/AuthToken.h"

#include "platform/Diagnostics.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"

namespace account {

namespace {

// Loads the token once and then keeps the memory copy and the secure store in step. load() starts
// an asynchronous read, and finishLoad() settles which token wins: one stored during the load, the
// secure store's item, or the one in the preferences. Only then does the state become Loaded and
// loadFinished release the waiting readers. store() changes memory at once but leaves writing to
// finishLoad() while the load is still running. The free functions at the end forward to the
// shared instance.
const QString tokenKey = QStringLiteral("token");

void removeLegacyToken() {
    platform::Preferences::shared().remove(tokenKey);
    platform::Preferences::shared().sync();
}

} // namespace

AuthTokenStore::AuthTokenStore(const QString& service, QObject* parent)
    : QObject(parent), secureStore_(service, this) {}

AuthTokenStore& AuthTokenStore::shared() {
    // Nothing deletes this object, so its destructor does not run during static destruction at
    // exit.
    static AuthTokenStore* store = new AuthTokenStore(QStringLiteral("parlova-watch"));
    return *store;
}

void AuthTokenStore::load() {
    if (state_ != State::Idle)
        return;
    // Set before the read starts, so a second load() made before the answer returns early and only
    // one read is issued.
    state_ = State::Loading;
    secureStore_.read(tokenKey,
                      [this](const platform::SecureStore::Result& result) { finishLoad(result); });
}

void AuthTokenStore::whenLoaded(const QObject* owner, Reader reader) {
    // The token is copied when deliver runs, not when the reader registers, so a waiting reader
    // gets what finishLoad() settled on. A store() made after the post does not change the value
    // already copied.
    const auto deliver = [this, owner, reader = std::move(reader)] {
        platform::mainQueue().post(owner, [reader, token = token_] { reader(token); });
    };
    if (state_ == State::Loaded) {
        deliver();
        return;
    }
    // Connected before load(), so the signal cannot be missed however soon the read answers. With
    // owner as the context, destroying it drops the connection.
    connect(this, &AuthTokenStore::loadFinished, owner, deliver, Qt::SingleShotConnection);
    load();
}

void AuthTokenStore::store(const std::optional<QString>& token) {
    // Memory changes first, so read() returns the new token even while the load is still running.
    token_ = token;
    if (state_ != State::Loaded) {
        // Written once the load has told whether there is a secure store.
        storedWhileLoading_ = true;
        load();
        return;
    }
    // In memory-only mode the secure store is left untouched, which is what protects the item of a
    // locked store.
    if (!memoryOnly_)
        persist(token);
}

void AuthTokenStore::removeStored(RemovalDone done) {
    using Outcome = platform::SecureStore::Outcome;
    // The memory copy goes at once, whatever the secure store answers later.
    token_.reset();
    // Read first: removing an item that is not there also succeeds.
    secureStore_.read(
        tokenKey, [this, done = std::move(done)](const platform::SecureStore::Result& found) {
            // Done here means an item was found. NotFound is reported as NothingStored and the
            // other outcomes as Failed; each path calls done once.
            if (found.outcome != Outcome::Done) {
                done(found.outcome == Outcome::NotFound ? Removal::NothingStored : Removal::Failed,
                     found.errorText);
                return;
            }
            secureStore_.remove(tokenKey, [done](const platform::SecureStore::Result& removed) {
                done(removed.outcome == Outcome::Done ? Removal::Removed : Removal::Failed,
                     removed.errorText);
            });
        });
}

void AuthTokenStore::finishLoad(const platform::SecureStore::Result& result) {
    using Outcome = platform::SecureStore::Outcome;
    const std::optional<QString> legacy = platform::Preferences::shared().text(tokenKey);
    if (result.outcome == Outcome::Failed || result.outcome == Outcome::Locked) {
        // A locked store still holds its token: nothing is written over it this run.
        fallBackToMemory(result);
        // A token stored during the load is newer than the one in the preferences and is kept.
        if (!storedWhileLoading_)
            token_ = legacy; // left in the preferences: moved once a secure store is there
    } else if (storedWhileLoading_ || result.outcome == Outcome::Done) {
        // The flag is tested before the read's value, so a token stored meanwhile beats the one
        // just read. Storing nothing counts too: persist() then removes the item.
        if (storedWhileLoading_)
            persist(token_);
        else
            token_ = result.value;
        // A token in the clear that the secure store supersedes is not kept.
        if (legacy)
            removeLegacyToken();
    } else if (legacy) {
        // Reached when the read found no item and nothing was stored meanwhile. The token is
        // usable from memory at once, while the move runs on.
        token_ = legacy;
        migrateLegacyToken(*legacy);
    }
    // Set before the signal, so a slot that calls store() or whenLoaded() already takes the loaded
    // path.
    state_ = State::Loaded;
    emit loadFinished();
}

void AuthTokenStore::migrateLegacyToken(const QString& token) {
    // The preference goes only once the secure store holds the token, so a failed write
    // loses nothing.
    secureStore_.write(tokenKey, token, [](const platform::SecureStore::Result& result) {
        // After a failure the preference stays, and as the load runs once per process, the next
        // try comes at a later start.
        if (result.outcome != platform::SecureStore::Outcome::Done) {
            platform::diagnostic(
                QStringLiteral("Could not move the auth token into the secure credential store: ") +
                result.errorText);
            return;
        }
        removeLegacyToken();
    });
}

// An absent token means removal. A failure is only logged and token_ is not rolled back, so memory
// and secure store may differ afterwards.
void AuthTokenStore::persist(const std::optional<QString>& token) {
    const auto report = [](const platform::SecureStore::Result& result) {
        if (result.outcome != platform::SecureStore::Outcome::Done)
            platform::diagnostic(
                QStringLiteral("Could not update the auth token in the secure credential store: ") +
                result.errorText);
    };
    if (token)
        secureStore_.write(tokenKey, *token, report);
    else
        secureStore_.remove(tokenKey, report);
}

void AuthTokenStore::fallBackToMemory(const platform::SecureStore::Result& result) {
    // Never reset, so each later store() in this process changes memory only.
    memoryOnly_ = true;
    if (result.outcome == platform::SecureStore::Outcome::Locked) {
        platform::diagnostic(QStringLiteral("The secure credential store stays locked (") +
                             result.errorText +
                             QStringLiteral("); the auth token is kept in memory until the "
                                            "program ends, and the stored one is left as it is."));
        return;
    }
    platform::diagnostic(QStringLiteral("The secure credential store is not available (") +
                         result.errorText +
                         QStringLiteral("); the auth token is kept in memory until the program "
                                        "ends."));
}

void loadAuthToken() {
    AuthTokenStore::shared().load();
}

void whenAuthTokenLoaded(const QObject* owner, AuthTokenStore::Reader reader) {
    AuthTokenStore::shared().whenLoaded(owner, std::move(reader));
}

// An empty result can mean that there is no token or that the load has not finished;
// whenAuthTokenLoaded() waits out the difference.
std::optional<QString> readAuthToken() {
    return AuthTokenStore::shared().read();
}

void storeAuthToken(const std::optional<QString>& token) {
    AuthTokenStore::shared().store(token);
}

} // namespace account
