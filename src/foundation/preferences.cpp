// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/preferences.h"

#include "foundation/json_reader.h"
#include "foundation/path.h"
#include "foundation/safe_file.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravik {

namespace {

Q_LOGGING_CATEGORY(lcPreferences, "ravik.preferences")

std::string memberName(const QString &key) {
    return PreferenceStore::prefix + key.toStdString();
}

// Texts from QString are valid UTF-8; the replacement only guards against a stray byte ever
// turning a save into an exception.
std::string dump(const Json &j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

Expected<PreferenceStore> PreferenceStore::open(const QString &filePath) {
    if (filePath.isEmpty())
        return PreferenceStore({}, Json::object());
    // A store opened again while a save of its file is on the way takes what that save writes,
    // without waiting for the disk.
    if (std::optional<QByteArray> saving = unwrittenSave(filePath))
        return fromBytes(filePath, *saving);
    // Only a regular file is read: a FIFO or a device in its place would block the start for
    // good or never end. Opened without blocking and checked on the open descriptor, so that
    // nothing can be swapped in between the check and the read.
    const int fd =
        ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (!QFileInfo::exists(filePath))
            return PreferenceStore(filePath, Json::object());
        return unexpected(QStringLiteral("cannot read the preference file: %1").arg(qt_error_string(error)));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return unexpected(QStringLiteral("cannot read the preference file: it is not a regular file"));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return unexpected(QStringLiteral("cannot read the preference file: %1").arg(file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return unexpected(QStringLiteral("cannot read the preference file: %1").arg(file.errorString()));
    return fromBytes(filePath, bytes);
}

Expected<PreferenceStore> PreferenceStore::fromBytes(const QString &filePath, const QByteArray &bytes) {
    if (bytes.isEmpty())
        return PreferenceStore(filePath, Json::object());
    Expected<Json> read = readJson(QByteArrayView(bytes));
    if (!read)
        return unexpected(QStringLiteral("the preference file cannot be read: ") + read.error());
    Json members = std::move(read).value();
    if (!members.is_object())
        members = Json::object();
    return PreferenceStore(filePath, std::move(members));
}

std::optional<QString> PreferenceStore::getString(const QString &key) const {
    const auto it = m_members.find(memberName(key));
    if (it == m_members.end() || !it->is_string())
        return std::nullopt;
    return json::toQString(*it);
}

std::optional<QStringList> PreferenceStore::getStringList(const QString &key) const {
    const auto it = m_members.find(memberName(key));
    if (it == m_members.end() || !it->is_array())
        return std::nullopt;
    QStringList out;
    for (const Json &item : *it) {
        if (!item.is_string())
            return std::nullopt;
        out.append(json::toQString(item));
    }
    return out;
}

QFuture<FileWrite> PreferenceStore::setString(const QString &key, const QString &value) {
    m_members[memberName(key)] = value.toStdString();
    return write();
}

QFuture<FileWrite> PreferenceStore::setStringList(const QString &key, const QStringList &value) {
    Json list = Json::array();
    for (const QString &item : value)
        list.push_back(item.toStdString());
    m_members[memberName(key)] = std::move(list);
    return write();
}

QFuture<FileWrite> PreferenceStore::remove(const QString &key) {
    m_members.erase(memberName(key));
    return write();
}

QFuture<FileWrite> PreferenceStore::write() {
    if (m_path.isEmpty()) {
        qCWarning(lcPreferences) << "Unable to determine where to write preferences.";
        return QtFuture::makeReadyFuture(
            FileWrite{WriteFailure::other, QStringLiteral("there is no home directory for the preferences")});
    }
    // The store's folder is made when missing, never the folders it is in: a save that outlives
    // them (its home removed) makes nothing again.
    return saveInBackground(m_path, QByteArray::fromStdString(dump(m_members)),
                            QFileInfo(m_path).absolutePath(), FileAccess::ownerOnly,
                            [](const FileWrite &written) {
                                qCWarning(lcPreferences).noquote()
                                    << QStringLiteral("Error saving preferences to disk: ") + written.error;
                            });
}

Preferences::Preferences(QString filePath, SecretStore &secrets)
    : m_path(std::move(filePath))
    , m_secrets(secrets) {
    auto opened = PreferenceStore::open(m_path);
    if (opened) {
        m_store = std::move(opened).value();
        m_init = true;
    } else {
        qCWarning(lcPreferences).noquote() << opened.error();
    }
}

QCoro::Task<Expected<std::optional<Config>>> Preferences::getConfig() {
    using Out = Expected<std::optional<Config>>;
    if (!m_init)
        co_return Out(std::optional<Config>());
    const auto text = m_store->getString(QString::fromLatin1(configKey));
    if (!text)
        co_return Out(std::optional<Config>());
    // Parse errors name the offset only: the text around it may hold credentials.
    Expected<Json> parsed = readJson(*text);
    if (!parsed)
        co_return unexpected(QStringLiteral("the stored configuration cannot be read: ") + parsed.error());
    Json j = std::move(parsed).value();
    if (!j.is_object())
        co_return unexpected(QStringLiteral("the stored configuration is not a JSON object"));

    std::optional<QString> clearPassword;
    if (const auto dav = j.find("dav"); dav != j.end() && dav->is_object())
        if (const auto password = dav->find("password"); password != dav->end() && password->is_string())
            clearPassword = json::toQString(*password);

    auto read = Config::compatibleFromJson(std::move(j));
    if (!read)
        co_return unexpected(read.error());
    Config config = std::move(read).value();
    for (const Profile &profile : config.profiles)
        profileIds().notice(profile.id);

    if (config.dav) {
        if (clearPassword) {
            m_clearDavPassword = clearPassword;
        } else {
            const auto held = co_await m_secrets.read(QString::fromLatin1(davPasswordKey));
            if (held) {
                config.dav->password = held->value_or(QString());
                m_davSecret = *held;
            } else {
                qCWarning(lcPreferences) << "the WebDAV password could not be read from protected storage";
            }
        }
    }
    co_return Out(std::optional<Config>(std::move(config)));
}

QCoro::Task<FileWrite> Preferences::saveConfig(Config config) {
    if (!m_init)
        co_return FileWrite{WriteFailure::other, QStringLiteral("the preference file could not be opened")};
    Json j = config.toJson();
    if (config.dav && m_clearDavPassword && config.dav->password == *m_clearDavPassword)
        j["dav"]["password"] = m_clearDavPassword->toStdString();
    // Asked for before the first wait: a later save (or change of the store) is written after it.
    QFuture<FileWrite> writing =
        m_store->setString(QString::fromLatin1(configKey), QString::fromStdString(dump(j)));
    auto keeping = keepDavPassword(config.dav);
    const bool kept = co_await keeping;
    const FileWrite written = co_await writing;
    if (!written.ok())
        co_return written;
    if (!kept)
        co_return FileWrite{WriteFailure::other, QStringLiteral("the WebDAV password could not be kept")};
    co_return FileWrite{};
}

QCoro::Task<bool> Preferences::keepDavPassword(std::optional<DAV> dav) {
    const QString key = QString::fromLatin1(davPasswordKey);
    const QString want = dav ? dav->password : QString();
    if (!dav)
        m_clearDavPassword.reset(); // the file no longer holds an entry, nor its password
    if (m_davSecret && m_davSecret->value_or(QString()) == want)
        co_return true;
    if (want.isEmpty()) {
        if (!m_davSecret)
            co_return true; // an unknown secret is never replaced by nothing
        const bool removed = co_await m_secrets.remove(key);
        if (removed)
            m_davSecret = std::optional<QString>();
        co_return removed;
    }
    if (!co_await m_secrets.write(key, want)) {
        // No keychain: the password stays in the preference file, which only the user can read,
        // where the next start finds it, instead of being lost with the run.
        QFuture<FileWrite> clear = keepClearDavPassword(want);
        const FileWrite keptClear = co_await clear;
        if (!keptClear.ok()) {
            qCWarning(lcPreferences) << "the WebDAV password could not be kept";
            co_return false;
        }
        qCWarning(lcPreferences)
            << "no protected storage: the WebDAV password is kept in the private preference file";
        co_return true;
    }
    m_davSecret = std::optional<QString>(want);
    if (m_clearDavPassword) {
        m_clearDavPassword.reset();
        dropClearDavPassword();
    }
    co_return true;
}

QFuture<FileWrite> Preferences::keepClearDavPassword(const QString &password) {
    const FileWrite nowhere{WriteFailure::other,
                            QStringLiteral("no stored WebDAV entry to hold the password")};
    const auto text = m_store->getString(QString::fromLatin1(configKey));
    if (!text)
        return QtFuture::makeReadyFuture(nowhere);
    Json j = readJson(*text).valueOr(Json());
    if (!j.is_object() || !j.contains("dav") || !j["dav"].is_object())
        return QtFuture::makeReadyFuture(nowhere);
    j["dav"]["password"] = password.toStdString();
    // Held in memory at once, as the stored text is: the next save writes it too.
    m_clearDavPassword = password;
    return m_store->setString(QString::fromLatin1(configKey), QString::fromStdString(dump(j)));
}

// Protected storage holds the password now: take the clear copy out of the stored text.
void Preferences::dropClearDavPassword() {
    const auto text = m_store->getString(QString::fromLatin1(configKey));
    if (!text)
        return;
    Json j = readJson(*text).valueOr(Json());
    if (!j.is_object())
        return;
    const auto dav = j.find("dav");
    if (dav == j.end() || !dav->is_object() || dav->erase("password") == 0)
        return;
    m_store->setString(QString::fromLatin1(configKey), QString::fromStdString(dump(j)));
}

Expected<std::optional<ClashConfig>> Preferences::getClashConfig() const {
    using Out = Expected<std::optional<ClashConfig>>;
    if (!m_init)
        return Out(std::optional<ClashConfig>());
    const auto text = m_store->getString(QString::fromLatin1(clashConfigKey));
    if (!text)
        return Out(std::optional<ClashConfig>());
    const Expected<Json> j = readJson(*text);
    if (!j)
        return unexpected(QStringLiteral("the stored Clash configuration cannot be read: ") + j.error());
    auto read = ClashConfig::fromJson(*j);
    if (!read)
        return unexpected(read.error());
    return Out(std::optional<ClashConfig>(std::move(read).value()));
}

void Preferences::clearClashConfig() {
    if (m_init)
        m_store->remove(QString::fromLatin1(clashConfigKey));
}

Expected<PreferenceStore *> Preferences::store() {
    if (!m_store) {
        auto opened = PreferenceStore::open(m_path);
        if (!opened)
            return unexpected(opened.error());
        m_store = std::move(opened).value();
    }
    return &*m_store;
}

namespace {
std::unique_ptr<Preferences> &preferencesInstance() {
    static std::unique_ptr<Preferences> preferences;
    return preferences;
}
} // namespace

Preferences &preferences() {
    auto &p = preferencesInstance();
    if (!p)
        p = std::make_unique<Preferences>(appPath().sharedPreferencesPath(), secretStore());
    return *p;
}

void setPreferences(std::unique_ptr<Preferences> preferences) {
    preferencesInstance() = std::move(preferences);
}

} // namespace ravik
