// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/path.h"

#include "foundation/utils.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <optional>

namespace ravik {

namespace {

// Builds the paths of the client's files as plain strings from two base folders; no file or folder
// is created here. Paths under home go through inHome, which gives an empty string when there is
// no home, and a profile's id has to pass isPlainName first. The core and the helper are joined
// straight onto the executable's folder. The shared instance sits in one static optional, which
// appPath fills on first use and setAppPath fills or overwrites.
QString join(std::initializer_list<QString> parts) {
    QStringList list(parts);
    return list.join(u'/');
}

// An id names a file or a directory of its own: it may not climb out of its folder, name the
// folder itself, or carry a separator.
bool isPlainName(const QString &name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0));
}

} // namespace

AppPath::AppPath(QString homeDir, QString executableDir)
    : m_home(std::move(homeDir))
    , m_exeDir(std::move(executableDir)) {
    // AppDataLocation depends on the organization and application names, so these have to be set
    // before the first use. The answer may still be empty, and m_home then stays empty.
    if (m_home.isEmpty())
        m_home = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (m_exeDir.isEmpty())
        m_exeDir = QCoreApplication::applicationDirPath();
}

// Without the check for an empty home, the join would give "/config.yaml", a file in the root.
// With home "/h" and the parts "profiles" and "a.yaml" the result is "/h/profiles/a.yaml".
QString AppPath::inHome(std::initializer_list<QString> parts) const {
    if (m_home.isEmpty())
        return {};
    QStringList list{m_home};
    list.append(QStringList(parts));
    return list.join(u'/');
}

QString AppPath::configFilePath() const {
    return inHome({QStringLiteral("config.yaml")});
}
QString AppPath::profilesPath() const {
    return inHome({QStringLiteral("profiles")});
}
QString AppPath::getProfilePath(const QString &id) const {
    return isPlainName(id) ? inHome({QStringLiteral("profiles"), id + QStringLiteral(".yaml")}) : QString();
}
QString AppPath::getProvidersRootPath() const {
    return inHome({QStringLiteral("profiles"), QStringLiteral("providers")});
}
QString AppPath::getProvidersDirPath(const QString &id) const {
    return isPlainName(id) ? inHome({QStringLiteral("profiles"), QStringLiteral("providers"), id})
                           : QString();
}
QString AppPath::validateFilePath() const {
    return inHome(
        {QStringLiteral("temp"), QStringLiteral("validate") + utils().id() + QStringLiteral(".yaml")});
}
bool AppPath::isValidateFileName(const QString &fileName) {
    // Has to stay in step with the name validateFilePath builds:
    // "validate1700000000000000abcdefgh.yaml" matches with 16 digits and eight lowercase letters.
    static const QRegularExpression pattern(QStringLiteral("^validate[0-9]{1,20}[a-z]{8}\\.yaml$"));
    return pattern.match(fileName).hasMatch();
}
QString AppPath::tempDirPath() const {
    return inHome({QStringLiteral("temp")});
}
QString AppPath::sharedPreferencesPath() const {
    return inHome({QString::fromLatin1(preferencesFileName)});
}
QString AppPath::lockFilePath() const {
    return inHome({QStringLiteral("Tarnix.lock")});
}
QString AppPath::systemProxyRecordPath() const {
    return inHome({QStringLiteral("system_proxy.json")});
}
bool AppPath::isHomeFileName(const QString &fileName) {
    return fileName == u"config.yaml" || fileName == QLatin1StringView(preferencesFileName) ||
           fileName == u"system_proxy.json";
}
bool AppPath::isProfileFileName(const QString &fileName) {
    // ".yaml" is five characters, so "a.yaml" is judged by "a". A bare ".yaml" leaves an empty
    // name and "...yaml" leaves "..", and both are refused.
    return fileName.endsWith(u".yaml") && isPlainName(fileName.chopped(5));
}
QString AppPath::corePath() const {
    return join({m_exeDir, QStringLiteral("TarnixCore") + executableExtension()});
}
QString AppPath::helperPath() const {
    return join({m_exeDir, QStringLiteral("PellowHelperService") + executableExtension()});
}

namespace {
std::optional<AppPath> &appPathInstance() {
    static std::optional<AppPath> paths;
    return paths;
}
} // namespace

AppPath &appPath() {
    auto &paths = appPathInstance();
    if (!paths)
        paths.emplace();
    return *paths;
}

void setAppPath(const AppPath &paths) {
    // Assigning to a filled optional changes the object in place, so references handed out by
    // appPath() earlier see the new paths.
    appPathInstance() = paths;
}

} // namespace ravik
