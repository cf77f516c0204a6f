// SPDX-License-Identifier: GPL-3.0-or-later
// The helper service on Linux: a per-user background service. Where the user's service manager
// answers ("systemctl --user"), the helper is a systemd user unit enabled at login and started at
// once; otherwise it is a detached process whose id is kept in a small record file, for the life
// of the session. Either way an installation returns once the helper listens (or has failed), so
// the checks that follow it find it ready.
#pragma once

#include "corelink/system/service_platform.h"

#include <QStringList>
#include <chrono>
#include <optional>

namespace ravik {

class LinuxServicePlatform final : public ServicePlatform {
public:
    enum class Mode {
        automatic, // systemd when "systemctl --user" answers, detached otherwise
        systemd,
        detached,
    };

    struct Options {
        Mode mode = Mode::automatic;
        // The program asked in systemd mode.
        QString systemctl = QStringLiteral("systemctl");
        // Where the unit file goes; empty: the user's "systemd/user" configuration folder.
        QString unitDirectory;
        // Where the detached mode keeps its record; empty: a folder in the user's runtime folder.
        QString stateDirectory;
        // Passed to the helper after its path.
        QStringList helperArguments;
        // The longest one systemctl run may take.
        std::chrono::milliseconds commandTimeout{15000};
        // How long a detached helper gets to end after the terminate signal.
        std::chrono::milliseconds stopTimeout{3000};
        // How long an installation waits for a detached helper to listen.
        std::chrono::milliseconds readyTimeout{10000};
    };

    LinuxServicePlatform();
    explicit LinuxServicePlatform(Options options);

    QCoro::Task<Expected<ServiceState>> query() override;
    QCoro::Task<bool> install(QString helperPath, bool replaceStale) override;
    QCoro::Task<bool> remove() override;

    // The mode in use; the automatic mode asks the service manager once, on first use.
    QCoro::Task<Mode> mode();

    // The unit file's text, with the helper and its arguments quoted for the unit's command line;
    // an error for a path or argument that a unit file cannot carry (a control character).
    [[nodiscard]] static Expected<QString> unitText(const QString &helperPath, const QStringList &arguments);
    [[nodiscard]] static QString unitName();
    [[nodiscard]] QString unitFilePath() const;
    [[nodiscard]] QString recordPath() const;
    // What a detached helper writes to its standard output.
    [[nodiscard]] QString outputPath() const;

private:
    struct CommandResult {
        bool finished = false;
        int exitCode = -1;
        QByteArray output;
    };

    QCoro::Task<CommandResult> runSystemctl(QStringList arguments);
    QCoro::Task<Expected<ServiceState>> querySystemd();
    QCoro::Task<bool> installSystemd(QString helperPath, bool replaceStale);
    QCoro::Task<bool> removeSystemd();
    [[nodiscard]] Expected<ServiceState> queryDetached() const;
    QCoro::Task<bool> installDetached(QString helperPath);
    QCoro::Task<bool> removeDetached();

    Options m_options;
    std::optional<Mode> m_resolved;
};

} // namespace ravik
