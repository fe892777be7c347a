// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SecureStore.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace account {

// The auth token, kept in the secure credential store as the item "token". The store answers
// asynchronously, so the token is loaded once at start-up and served from memory after that;
// readers that come before the load has finished wait for it. A token left under the older
// preferences key "token" moves into the secure store at that load. Without a secure store,
// or when the store stays locked (its unlock prompt dismissed or not answered), the token lives
// in memory for this process only, with one diagnostic line; it is never written anywhere in
// the clear, and a locked store's item is never written over.
// Main thread only.
class AuthTokenStore : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<void(const std::optional<QString>&)>;
    enum class Removal { Removed, NothingStored, Failed };
    using RemovalDone = std::function<void(Removal, const QString& errorText)>;

    explicit AuthTokenStore(const QString& service, QObject* parent = nullptr);
    // The application's store.
    static AuthTokenStore& shared();

    // Starts the load; later calls do nothing.
    void load();
    bool isLoaded() const { return state_ == State::Loaded; }
    // Runs `reader` on the main queue with the token once the load has finished (starting
    // the load when needed), unless `owner` is gone by then.
    void whenLoaded(const QObject* owner, Reader reader);
    // The token, for callers that run after the load (nothing before it).
    std::optional<QString> read() const { return token_; }
    // Replaces the token; nothing in the running client removes it.
    void store(const std::optional<QString>& token);
    // Signing out: removes the token from the secure store and tells whether one was there.
    void removeStored(RemovalDone done);
    bool keepsInMemoryOnly() const { return memoryOnly_; }

signals:
    void loadFinished();

private:
    enum class State { Idle, Loading, Loaded };

    void finishLoad(const platform::SecureStore::Result& result);
    void migrateLegacyToken(const QString& token);
    void persist(const std::optional<QString>& token);
    void fallBackToMemory(const platform::SecureStore::Result& result);

    platform::SecureStore secureStore_;
    State state_ = State::Idle;
    bool memoryOnly_ = false;
    bool storedWhileLoading_ = false;
    std::optional<QString> token_;
};

// The application's token, through AuthTokenStore::shared().
void loadAuthToken();
void whenAuthTokenLoaded(const QObject* owner, AuthTokenStore::Reader reader);
std::optional<QString> readAuthToken();
void storeAuthToken(const std::optional<QString>& token);

} // namespace account
