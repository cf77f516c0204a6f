// SPDX-License-Identifier: GPL-3.0-or-later
// Where every file of the client lives: the home directory (per-user application data: core
// configuration, profiles, providers, preference store, lock file) and the executable's folder
// (the core and the helper service).
#pragma once

#include <QString>
#include <initializer_list>

namespace ravik {

// Paths are joined with "/". Every path under home is empty when the platform gives no home
// directory, and a profile's paths are empty when its id is not a plain file name, so a caller
// never writes to the file system's root or outside the profiles folder.
class AppPath {
public:
    // Empty arguments take the platform's answers.
    explicit AppPath(QString homeDir = {}, QString executableDir = {});

    [[nodiscard]] QString homeDirPath() const { return m_home; }
    [[nodiscard]] QString configFilePath() const;
    [[nodiscard]] QString profilesPath() const;
    [[nodiscard]] QString getProfilePath(const QString &id) const;
    [[nodiscard]] QString getProvidersRootPath() const;
    [[nodiscard]] QString getProvidersDirPath(const QString &id) const;
    // A fresh file name under "temp" on every call: "validate", the id (the microseconds since the
    // epoch, then eight letters) and ".yaml".
    [[nodiscard]] QString validateFilePath() const;
    // Whether `fileName` has the form of a validate file's name.
    [[nodiscard]] static bool isValidateFileName(const QString &fileName);
    // The client's folder of temporary files.
    [[nodiscard]] QString tempDirPath() const;
    [[nodiscard]] QString sharedPreferencesPath() const;
    [[nodiscard]] QString lockFilePath() const;
    // The file that holds what the client changed in the desktop's proxy settings.
    [[nodiscard]] QString systemProxyRecordPath() const;
    // Whether the client writes a file of that name into the home directory; into the profiles
    // folder (a profile's file).
    [[nodiscard]] static bool isHomeFileName(const QString &fileName);
    [[nodiscard]] static bool isProfileFileName(const QString &fileName);

    [[nodiscard]] QString executableDirPath() const { return m_exeDir; }
    [[nodiscard]] static QString executableExtension() { return {}; }
    [[nodiscard]] QString corePath() const;
    [[nodiscard]] QString helperPath() const;

    // The preference store's file name in the home directory.
    static constexpr const char *preferencesFileName = "shared_preferences.json";

private:
    [[nodiscard]] QString inHome(std::initializer_list<QString> parts) const;

    QString m_home;
    QString m_exeDir;
};

// The process-wide paths; created on first use from the platform's directories unless a test
// installed its own first.
AppPath &appPath();
void setAppPath(const AppPath &paths);

} // namespace ravik
