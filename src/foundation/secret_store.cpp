// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/secret_store.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QPromise>
#include <QThread>
#include <functional>
#include <memory>
#include <qt6keychain/keychain.h>
#include <type_traits>

namespace ravik {

namespace {

Q_LOGGING_CATEGORY(lcSecrets, "ravik.secrets")

// The keychain's jobs run on a thread of their own. Finding the platform's keychain makes blocking
// calls on the session bus (connecting to it, and asking whether a wallet service answers, which
// may start that service), and a wallet may wait for the user to unlock it: none of that may hold
// the window's thread. The jobs run one after the other, in the order they were asked for, as the
// keychain library queues them.
class KeychainThread {
public:
    static KeychainThread &instance() {
        // Never destroyed: the thread ends with the application (below), and objects the keychain
        // library keeps on it stay valid until the process ends.
        static auto *thread = new KeychainThread;
        return *thread;
    }

    // Runs `work` on the thread, with an object that lives there as the jobs' context.
    void post(std::function<void(QObject *context)> work) {
        QMetaObject::invokeMethod(
            m_context, [context = m_context, work = std::move(work)] { work(context); },
            Qt::QueuedConnection);
    }

private:
    KeychainThread() {
        m_thread.setObjectName(QStringLiteral("protected storage"));
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        m_thread.start();
        // Ends with the application; a keychain call that still hangs holds the exit one second
        // at most, and then the process ends around it.
        qAddPostRoutine([] {
            QThread &thread = instance().m_thread;
            thread.quit();
            thread.wait(QDeadlineTimer(1000));
        });
    }

    QThread m_thread;
    QObject *m_context = nullptr;
};

// What a job ended with, handed back to the thread that asked.
struct Outcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QString text; // a read's secret
};

// The one answer to a job: given when it finishes, and a failure when the job can no longer run
// (the application ending before the thread took it), so that no one waits for it forever.
class Answer {
public:
    Answer() { m_promise.start(); }
    Answer(const Answer &) = delete;
    Answer &operator=(const Answer &) = delete;
    ~Answer() { give({QKeychain::OtherError, QStringLiteral("protected storage has stopped"), {}}); }

    [[nodiscard]] QFuture<Outcome> future() { return m_promise.future(); }
    void give(Outcome outcome) {
        if (m_given)
            return;
        m_given = true;
        m_promise.addResult(std::move(outcome));
        m_promise.finish();
    }

private:
    QPromise<Outcome> m_promise;
    bool m_given = false;
};

// Makes a job of kind J for `key` on the keychain's thread, lets `configure` fill it in and runs
// it; the caller awaits the outcome on its own thread.
template<class J>
QFuture<Outcome> runJob(const QString &service, const QString &key, std::function<void(J &)> configure = {}) {
    auto answer = std::make_shared<Answer>();
    QFuture<Outcome> future = answer->future();
    KeychainThread::instance().post(
        [answer, service, key, configure = std::move(configure)](QObject *context) {
            auto *job = new J(service, context);
            job->setAutoDelete(false);
            job->setInsecureFallback(false);
            job->setKey(key);
            if (configure)
                configure(*job);
            QObject::connect(job, &QKeychain::Job::finished, job, [answer, job] {
                Outcome outcome{job->error(), job->errorString(), {}};
                if constexpr (std::is_same_v<J, QKeychain::ReadPasswordJob>)
                    outcome.text = job->textData();
                answer->give(std::move(outcome));
                job->deleteLater();
            });
            job->start();
        });
    return future;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service)) {}

QCoro::Task<Expected<std::optional<QString>>> KeychainSecretStore::read(QString key) {
    const Outcome outcome = co_await runJob<QKeychain::ReadPasswordJob>(m_service, key);
    if (outcome.error == QKeychain::NoError)
        co_return std::optional<QString>(outcome.text);
    if (outcome.error == QKeychain::EntryNotFound)
        co_return std::optional<QString>();
    qCWarning(lcSecrets) << "reading" << key << "from protected storage failed:" << outcome.errorString;
    co_return unexpected(QStringLiteral("protected storage is not available (%1)").arg(outcome.errorString));
}

QCoro::Task<bool> KeychainSecretStore::write(QString key, QString value) {
    const Outcome outcome = co_await runJob<QKeychain::WritePasswordJob>(
        m_service, key, [value](QKeychain::WritePasswordJob &job) { job.setTextData(value); });
    if (outcome.error != QKeychain::NoError) {
        qCWarning(lcSecrets) << "writing" << key << "to protected storage failed:" << outcome.errorString;
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> KeychainSecretStore::remove(QString key) {
    const Outcome outcome = co_await runJob<QKeychain::DeletePasswordJob>(m_service, key);
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        qCWarning(lcSecrets) << "removing" << key << "from protected storage failed:" << outcome.errorString;
        co_return false;
    }
    co_return true;
}

SecretStore &secretStore() {
    static KeychainSecretStore instance;
    return instance;
}

} // namespace ravik
