// SPDX-License-Identifier: GPL-3.0-or-later
// The preference store (one JSON file of text and text-list values in the home directory) and
// the Preferences facade that reads and saves the configuration through it.
#pragma once

#include "foundation/expected.h"
#include "foundation/models/config.h"
#include "foundation/safe_file.h"
#include "foundation/secret_store.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QStringList>
#include <memory>
#include <optional>

namespace ravik {

// One JSON object in one file, read once and rewritten whole on every change (in a worker, in the
// order of the changes, through a file that takes the name only once complete, so the previous
// file survives a crash or a failed write). Each member's name is `prefix` followed by the key;
// members without the prefix are kept but never shown.
class PreferenceStore {
public:
    static constexpr const char *prefix = "ravik.";

    // A missing or empty file, or a JSON value that is not an object, gives an empty store; a file
    // that cannot be read or is not JSON fails. An empty path gives an empty store that cannot
    // be written. While a save of the file is on its way, the store holds what it saves.
    static Expected<PreferenceStore> open(const QString &filePath);

    [[nodiscard]] std::optional<QString> getString(const QString &key) const;
    [[nodiscard]] std::optional<QStringList> getStringList(const QString &key) const;
    // The value changes in memory at once; the file is written in a worker (the caller's thread
    // never waits on the disk), and the future tells how that write went.
    QFuture<FileWrite> setString(const QString &key, const QString &value);
    QFuture<FileWrite> setStringList(const QString &key, const QStringList &value);
    QFuture<FileWrite> remove(const QString &key);

    [[nodiscard]] const QString &filePath() const { return m_path; }

private:
    PreferenceStore(QString path, Json members)
        : m_path(std::move(path))
        , m_members(std::move(members)) {}
    static Expected<PreferenceStore> fromBytes(const QString &filePath, const QByteArray &bytes);
    QFuture<FileWrite> write();

    QString m_path;
    Json m_members; // the whole file, prefixed and foreign members alike
};

// Reads and saves the configuration. The store is opened once, when the instance is made; that
// outcome holds for the instance's life. The WebDAV password goes to protected storage, never
// into the store's file.
class Preferences {
public:
    static constexpr const char *configKey = "config";
    static constexpr const char *clashConfigKey = "clash_config"; // earlier versions' patch
    static constexpr const char *davPasswordKey = "webdav-password";

    // `secrets` must outlive the instance.
    Preferences(QString filePath, SecretStore &secrets);

    // Whether the store opened.
    [[nodiscard]] bool isInit() const { return m_init; }
    // The stored configuration; none without a store or without a stored one. Fails when the
    // stored text cannot be read as a configuration.
    QCoro::Task<Expected<std::optional<Config>>> getConfig();
    // How the write of the configuration went; a failure too when its WebDAV password could not
    // be kept.
    QCoro::Task<FileWrite> saveConfig(Config config);
    // The patch earlier versions stored on its own; none when there is none.
    [[nodiscard]] Expected<std::optional<ClashConfig>> getClashConfig() const;
    void clearClashConfig();

    // The store for the keys of other owners (panel caches, website tags). After a failed
    // opening every request opens the file again, and fails with the error when that fails too.
    Expected<PreferenceStore *> store();

    [[nodiscard]] const QString &filePath() const { return m_path; }

private:
    QCoro::Task<bool> keepDavPassword(std::optional<DAV> dav);
    void dropClearDavPassword();
    QFuture<FileWrite> keepClearDavPassword(const QString &password);

    QString m_path;
    SecretStore &m_secrets;
    std::optional<PreferenceStore> m_store;
    bool m_init = false;
    // What protected storage is known to hold for the WebDAV password (outer none: unknown, for
    // instance after a failed read; then an empty password is never written over it).
    std::optional<std::optional<QString>> m_davSecret;
    // A password an earlier version left in the clear in the file. It stays there until
    // protected storage has taken it, so a missing keychain never loses it.
    std::optional<QString> m_clearDavPassword;
};

// The process-wide instance, made at first use on the home directory's store file and the
// platform keychain, unless one was installed first.
Preferences &preferences();
void setPreferences(std::unique_ptr<Preferences> instance);

} // namespace ravik
