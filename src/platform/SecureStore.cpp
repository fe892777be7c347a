// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SecureStore.h"

#include "platform/SecretServiceUnlock.h"

#include <qt6keychain/keychain.h>

namespace platform {

namespace {

// Reads, writes and deletes single secrets through QtKeychain jobs, each answering with one Result
// from the job's finished signal. A write or delete starts its job at once, while a read first
// goes through unlockSecretItems() and reaches startRead() only if the item is not reported as
// locked. The owner is the context of the job connections, so a completion is dropped once the
// owner is destroyed.
SecureStore::Result resultOf(const QKeychain::Job& job) {
    SecureStore::Result result;
    switch (job.error()) {
    case QKeychain::NoError:
        result.outcome = SecureStore::Outcome::Done;
        break;
    case QKeychain::EntryNotFound:
        result.outcome = SecureStore::Outcome::NotFound;
        break;
    default:
        result.outcome = SecureStore::Outcome::Failed;
        result.errorText = job.errorString();
        break;
    }
    return result;
}

template <class JobType> JobType* newJob(const QString& service, const QString& key) {
    auto* job = new JobType(service);
    // The job deletes itself after it has finished, so a handler may use the pointer during the
    // signal but must not keep it.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// The read itself, once the item is known not to be locked.
void startRead(const QString& service, const QString& key, QObject* owner,
               SecureStore::Completion done) {
    auto* job = newJob<QKeychain::ReadPasswordJob>(service, key);
    QObject::connect(job, &QKeychain::Job::finished, owner, [job, done = std::move(done)] {
        SecureStore::Result result = resultOf(*job);
        // The text is taken only on success; after any other outcome `value` stays empty.
        if (result.outcome == SecureStore::Outcome::Done)
            result.value = job->textData();
        done(result);
    });
    job->start();
}

} // namespace

SecureStore::SecureStore(QString service, QObject* owner)
    : service_(std::move(service)), owner_(owner) {}

void SecureStore::read(const QString& key, Completion done) {
    // QtKeychain's own attributes for an item: the key as "user", the service as "server".
    const QMap<QString, QString> attributes{{QStringLiteral("user"), key},
                                            {QStringLiteral("server"), service_}};
    // The lambda copies the service, key and owner instead of capturing `this`, so a late answer
    // does not depend on the SecureStore still existing. It is mutable so that `done` can be moved
    // on into startRead().
    unlockSecretItems(attributes, owner_,
                      [service = service_, key, owner = owner_,
                       done = std::move(done)](const SecretUnlock& unlock) mutable {
                          if (unlock.locked)
                              done(Result{Outcome::Locked, QString(), unlock.reason});
                          else
                              startRead(service, key, owner, std::move(done));
                      });
}

void SecureStore::write(const QString& key, const QString& value, Completion done) {
    auto* job = newJob<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished, owner_,
                     [job, done = std::move(done)] { done(resultOf(*job)); });
    job->start();
}

void SecureStore::remove(const QString& key, Completion done) {
    auto* job = newJob<QKeychain::DeletePasswordJob>(service_, key);
    QObject::connect(job, &QKeychain::Job::finished, owner_, [job, done = std::move(done)] {
        Result result = resultOf(*job);
        // Deleting is idempotent: a second remove() of the same key gets EntryNotFound from the
        // job and still answers Done.
        if (result.outcome == Outcome::NotFound)
            result.outcome = Outcome::Done;
        done(result);
    });
    job->start();
}

} // namespace platform
