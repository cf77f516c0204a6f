// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/path.h"

#include "common/utils.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <optional>

namespace ravik {

namespace {
// Builds the program's paths from two base folders, a home folder for data and the folder of the
// executables. The getters only put strings together, so a returned path need not exist yet. One
// shared AppPath serves all callers: appPath() makes it at the first call, unless setAppPath() has
// put one there before.
QString join(std::initializer_list<QString> parts) {
    QStringList list(parts);
    return list.join(u'/');
}
} // namespace

AppPath::AppPath(QString homeDir, QString executableDir) : m_home(std::move(homeDir)), m_exeDir(std::move(executableDir)) {
    if (m_home.isEmpty())
        m_home = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // With an empty folder given, the QCoreApplication must exist by now, since
    // applicationDirPath() depends on it.
    if (m_exeDir.isEmpty())
        m_exeDir = QCoreApplication::applicationDirPath();
}

QString AppPath::configFilePath() const { return join({m_home, QStringLiteral("config.yaml")}); }
QString AppPath::profilesPath() const { return join({m_home, QStringLiteral("profiles")}); }
QString AppPath::getProfilePath(const QString &id) const { return join({profilesPath(), id + QStringLiteral(".yaml")}); }
QString AppPath::getProvidersRootPath() const { return join({profilesPath(), QStringLiteral("providers")}); }
QString AppPath::getProvidersDirPath(const QString &id) const { return join({getProvidersRootPath(), id}); }
// Takes a fresh id at each call and so names another file: keep the returned path to reach the
// same file again.
QString AppPath::validateFilePath() const {
    return join({m_home, QStringLiteral("temp"), QStringLiteral("validate") + utils().id() + QStringLiteral(".yaml")});
}
QString AppPath::sharedPreferencesPath() const { return join({m_home, QString::fromLatin1(preferencesFileName)}); }
QString AppPath::lockFilePath() const { return join({m_home, QStringLiteral("Tarnix.lock")}); }
QString AppPath::corePath() const { return join({m_exeDir, QStringLiteral("TarnixCore") + executableExtension()}); }
QString AppPath::helperPath() const { return join({m_exeDir, QStringLiteral("PellowHelperService") + executableExtension()}); }

namespace {
std::optional<AppPath> &instance() {
    static std::optional<AppPath> paths;
    return paths;
}
} // namespace

AppPath &appPath() {
    auto &paths = instance();
    if (!paths)
        paths.emplace();
    return *paths;
}

// Once an object exists it is assigned in place, so references handed out by appPath() stay valid
// and show the new folders.
void setAppPath(const AppPath &paths) {
    instance() = paths;
}

} // namespace ravik
