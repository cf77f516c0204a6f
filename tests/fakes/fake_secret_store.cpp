// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/fake_secret_store.h"

#include <QCoro/QCoroSignal>

namespace ravik::fakes {

// Each operation counts itself, waits at this gate while the store is stalled, and only then looks
// at the failure flag and the map. A test can therefore see a waiting request in the counters, and
// setFailing() during the stall still decides its result.
QCoro::Task<> FakeSecretStore::gate() {
    if (m_stalled)
        co_await qCoro(this, &FakeSecretStore::released);
}

QCoro::Task<Expected<std::optional<QString>>> FakeSecretStore::read(QString key) {
    ++reads;
    co_await gate();
    if (m_failing)
        co_return unexpected(QStringLiteral("no keychain"));
    // An absent key is a successful empty answer, distinct from the keychain error.
    if (!values.contains(key))
        co_return std::optional<QString>();
    co_return std::optional<QString>(values.value(key));
}

QCoro::Task<bool> FakeSecretStore::write(QString key, QString value) {
    ++writes;
    co_await gate();
    if (m_failing)
        co_return false;
    values.insert(key, value);
    co_return true;
}

QCoro::Task<bool> FakeSecretStore::remove(QString key) {
    ++writes;
    co_await gate();
    if (m_failing)
        co_return false;
    values.remove(key);
    co_return true;
}

} // namespace ravik::fakes
