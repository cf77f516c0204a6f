// SPDX-License-Identifier: GPL-3.0-or-later
// Start at login through the desktop's autostart folder: an entry named for the client whose
// Exec line starts the running executable. An entry the user switched off in the desktop's
// start-up settings (Hidden or X-GNOME-Autostart-enabled=false) counts as off.
#pragma once

#include "foundation/safe_file.h"
#include "state/shell.h"

namespace ravik {

class XdgAutoLaunch : public AutoLaunch {
public:
    // Empty arguments take the user's configuration folder and the running executable.
    explicit XdgAutoLaunch(QString configHome = {}, QString executable = {});

    [[nodiscard]] QString entryPath() const;
    [[nodiscard]] QString executable() const { return m_executable; }

    // True when the entry starts this executable (compared unquoted, case-sensitive) and the
    // user has not switched it off.
    [[nodiscard]] bool isEnable() const;
    // Writes the whole entry, replacing what was there. Blocks on the disk: not for the
    // window's thread.
    FileWrite enable();
    // Removes the entry; a missing one is no error.
    FileWrite disable();
    // Writes or removes the entry as `isAutoLaunch` asks, when it does not already say so, in
    // the desktop files' worker (`desktop_entry::writer()`): how that went, with the system's
    // cause.
    QCoro::Task<FileWrite> apply(bool isAutoLaunch);
    // `apply`, its failure logged with its cause and told as the catalogue's text for it.
    QCoro::Task<QString> updateStatus(bool isAutoLaunch) override;

    static constexpr const char *entryName = "raVIK";

private:
    QString m_configHome;
    QString m_executable;
};

} // namespace ravik
