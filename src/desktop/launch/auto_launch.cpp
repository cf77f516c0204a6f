// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/launch/auto_launch.h"

#include "desktop/launch/desktop_entry.h"
#include "foundation/print.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFile>
#include <QStandardPaths>
#include <QtConcurrent>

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

namespace {

bool entryEnabled(const QString &path, const QString &executable) {
    const auto entries = desktop_entry::read(path);
    if (!entries)
        return false;
    const auto exec =
        desktop_entry::splitExec(desktop_entry::value(*entries, QStringLiteral("Exec")).value_or(QString()));
    if (!exec || *exec != QStringList{executable})
        return false;
    // The desktop's own switch, as the user set it in its start-up settings.
    if (desktop_entry::value(*entries, QStringLiteral("Hidden")) == u"true")
        return false;
    return desktop_entry::value(*entries, QStringLiteral("X-GNOME-Autostart-enabled")) != u"false";
}

bool writeEntry(const QString &path, const QString &executable) {
    const desktop_entry::Entries entries{
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), QLatin1String(XdgAutoLaunch::entryName)},
        {QStringLiteral("Exec"), desktop_entry::quoteArgument(executable)},
        {QStringLiteral("Terminal"), QStringLiteral("false")},
        {QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")},
    };
    return desktop_entry::write(path, entries);
}

bool removeEntry(const QString &path) {
    QFile file(path);
    return !file.exists() || file.remove();
}

} // namespace

bool XdgAutoLaunch::isEnable() const {
    return entryEnabled(entryPath(), m_executable);
}

bool XdgAutoLaunch::enable() {
    return writeEntry(entryPath(), m_executable);
}

bool XdgAutoLaunch::disable() {
    return removeEntry(entryPath());
}

QCoro::Task<bool> XdgAutoLaunch::apply(bool isAutoLaunch) {
    // The entry is read and written in the desktop files' worker, after what was asked before.
    auto applying = QtConcurrent::run(
        &desktop_entry::writer(), [path = entryPath(), executable = m_executable, isAutoLaunch]() -> bool {
            if (isAutoLaunch == entryEnabled(path, executable))
                return true;
            return isAutoLaunch ? writeEntry(path, executable) : removeEntry(path);
        });
    const bool done = co_await applying;
    co_return done;
}

QCoro::Task<> XdgAutoLaunch::updateStatus(bool isAutoLaunch) {
    auto applying = apply(isAutoLaunch);
    const bool done = co_await applying;
    // The setting stays as the user chose it; the log tells why the desktop does not follow.
    if (!done)
        commonPrint().log(QStringLiteral("start at login not %1: the autostart entry could not be %2")
                              .arg(isAutoLaunch ? u"on" : u"off", isAutoLaunch ? u"written" : u"removed"),
                          LogLevel::warning);
}

} // namespace ravik
