// SPDX-License-Identifier: GPL-3.0-or-later
// Protected storage in memory, for tests. It can fail every operation (no keychain on the
// machine) or hold every operation until released (a slow keychain prompt).
#pragma once

#include "foundation/secret_store.h"

#include <QMap>
#include <QObject>

namespace ravik::fakes {

class FakeSecretStore : public QObject, public SecretStore {
    Q_OBJECT

public:
    QCoro::Task<Expected<std::optional<QString>>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

    void setFailing(bool failing) { m_failing = failing; }
    // While stalled, operations wait; release() lets the waiting ones go on.
    void setStalled(bool stalled) { m_stalled = stalled; }
    [[nodiscard]] bool isStalled() const { return m_stalled; }
    void release() {
        m_stalled = false;
        Q_EMIT released();
    }

    QMap<QString, QString> values; // what the storage holds
    int writes = 0;                // write and remove requests seen
    int reads = 0;                 // read requests seen, as they are asked

Q_SIGNALS:
    void released();

private:
    QCoro::Task<> gate();

    bool m_failing = false;
    bool m_stalled = false;
};

} // namespace ravik::fakes
