// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/launch/auto_launch.h"

#include "desktop/launch/desktop_entry.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

namespace ravik {

XdgAutoLaunch::XdgAutoLaunch(QString configHome, QString executable)
    : m_configHome(configHome.isEmpty()
                       ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                       : std::move(configHome))
    , m_executable(executable.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(executable)) {}

QString XdgAutoLaunch::entryPath() const {
    return m_configHome + QStringLiteral("/autostart/") + QLatin1String(entryName) +
           QStringLiteral(".desktop");
}

bool XdgAutoLaunch::isEnable() const {
    const auto entries = desktop_entry::read(entryPath());
    if (!entries)
        return false;
    const auto exec =
        desktop_entry::splitExec(desktop_entry::value(*entries, QStringLiteral("Exec")).value_or(QString()));
    if (!exec || *exec != QStringList{m_executable})
        return false;
    // The desktop's own switch, as the user set it in its start-up settings.
    if (desktop_entry::value(*entries, QStringLiteral("Hidden")) == u"true")
        return false;
    return desktop_entry::value(*entries, QStringLiteral("X-GNOME-Autostart-enabled")) != u"false";
}

bool XdgAutoLaunch::enable() {
    const desktop_entry::Entries entries{
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), QLatin1String(entryName)},
        {QStringLiteral("Exec"), desktop_entry::quoteArgument(m_executable)},
        {QStringLiteral("Terminal"), QStringLiteral("false")},
        {QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")},
    };
    return desktop_entry::write(entryPath(), entries);
}

bool XdgAutoLaunch::disable() {
    QFile file(entryPath());
    return !file.exists() || file.remove();
}

QCoro::Task<> XdgAutoLaunch::updateStatus(bool isAutoLaunch) {
    if (isAutoLaunch == isEnable())
        co_return;
    // A failed write is dropped; the setting stays as the user chose it.
    if (isAutoLaunch)
        enable();
    else
        disable();
}

} // namespace ravik
