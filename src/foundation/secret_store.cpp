// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/secret_store.h"

#include <QCoro/QCoroSignal>
#include <QLoggingCategory>
#include <memory>
#include <qt6keychain/keychain.h>

namespace ravik {

namespace {

// Each keychain operation builds one QtKeychain job, starts it through `run`, suspends the calling
// coroutine until the job has finished, and turns the job's error code into the result. A failure
// is logged with the key and the error text, while the secret itself stays out of the log. The
// store keeps no secret in memory between calls: its only state is the service name handed to each
// job.
Q_LOGGING_CATEGORY(lcSecrets, "ravik.secrets")

struct DeleteLater {
    // The coroutine can resume from inside the job's own `finished` signal, so a plain delete
    // could destroy an object that is still emitting.
    void operator()(QObject *object) const { object->deleteLater(); }
};

template<class J>
using JobPtr = std::unique_ptr<J, DeleteLater>;

template<class J>
JobPtr<J> makeJob(const QString &service, const QString &key) {
    JobPtr<J> job(new J(service));
    // The `JobPtr` alone owns the job: with auto-delete on, QtKeychain would also delete it, and
    // the callers still read its error and text after it finishes.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Connects before starting, so a job that finishes at once is not missed.
QCoro::Task<> run(QKeychain::Job *job) {
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service)) {}

QCoro::Task<Expected<std::optional<QString>>> KeychainSecretStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    if (job->error() == QKeychain::NoError)
        co_return std::optional<QString>(job->textData());
    // A missing entry is a successful answer holding no value, so callers can tell it from a
    // storage failure.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::optional<QString>();
    qCWarning(lcSecrets) << "reading" << key << "from protected storage failed:" << job->errorString();
    co_return unexpected(QStringLiteral("protected storage is not available (%1)").arg(job->errorString()));
}

QCoro::Task<bool> KeychainSecretStore::write(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) {
        qCWarning(lcSecrets) << "writing" << key << "to protected storage failed:" << job->errorString();
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> KeychainSecretStore::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    // An entry that was not there counts as removed, so removing twice gives true both times.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        qCWarning(lcSecrets) << "removing" << key << "from protected storage failed:" << job->errorString();
        co_return false;
    }
    co_return true;
}

SecretStore &secretStore() {
    static KeychainSecretStore instance;
    return instance;
}

} // namespace ravik
