// SPDX-License-Identifier: GPL-3.0-or-later
// Protected storage for secrets (the WebDAV password, the panel token): the platform's keychain
// behind a small interface, so tests can use an in-memory store instead.
#pragma once

#include "foundation/expected.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ravik {

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret held under `key`; none when nothing is held; an error text when the storage
    // could not be asked. The error text never contains a secret.
    virtual QCoro::Task<Expected<std::optional<QString>>> read(QString key) = 0;
    // True once the storage holds `value` under `key`.
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    // True once nothing is held under `key` (also when nothing was).
    virtual QCoro::Task<bool> remove(QString key) = 0;
};

// The platform keychain through QtKeychain (the Secret Service on Linux). Its plain-text
// fallback stays off: without a keychain every operation fails.
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("raVIK"));

    QCoro::Task<Expected<std::optional<QString>>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    QString m_service;
};

// The process-wide protected storage (the keychain).
SecretStore &secretStore();

} // namespace ravik
