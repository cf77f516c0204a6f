// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/launch/auto_launch.h"

#include "desktop/launch/desktop_entry.h"
#include "foundation/print.h"
#include "state/profile_files.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace ravik {

// Switches start at login on or off by writing or deleting one desktop entry in the autostart
// folder. The state is not cached: it is read from the file each time and depends on the Exec line
// and the two switch keys. enable and disable work on the calling thread, while apply does the
// same work in the desktop entry worker, and updateStatus waits for apply and turns a failure into
// a log line and a text for the user.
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
    // A missing Exec key becomes an empty string, which splits into an empty list and so counts as
    // off.
    const auto exec =
        desktop_entry::splitExec(desktop_entry::value(*entries, QStringLiteral("Exec")).value_or(QString()));
    // The list must hold the executable and nothing else, so an entry with an extra argument or
    // another path counts as off too.
    if (!exec || *exec != QStringList{executable})
        return false;
    // The desktop's own switch, as the user set it in its start-up settings.
    if (desktop_entry::value(*entries, QStringLiteral("Hidden")) == u"true")
        return false;
    // A missing key compares unequal to "false", so an entry without this key is on.
    return desktop_entry::value(*entries, QStringLiteral("X-GNOME-Autostart-enabled")) != u"false";
}

FileWrite writeEntry(const QString &path, const QString &executable) {
    // Exec is stored already quoted and escaped, since the writer puts values out as they are.
    // Because the file is replaced as a whole, an earlier Hidden=true disappears.
    const desktop_entry::Entries entries{
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), QLatin1String(XdgAutoLaunch::entryName)},
        {QStringLiteral("Exec"), desktop_entry::quoteArgument(executable)},
        {QStringLiteral("Terminal"), QStringLiteral("false")},
        {QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")},
    };
    return desktop_entry::write(path, entries);
}

FileWrite removeEntry(const QString &path) {
    // A file that does not exist is already the wanted result, so ENOENT counts as success.
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return {};
    // Saved at once, because the calls that build the message may change errno.
    const int error = errno;
    return {writeFailureOf(0, 0, error, -1),
            QStringLiteral("cannot remove %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)))};
}

} // namespace

bool XdgAutoLaunch::isEnable() const {
    return entryEnabled(entryPath(), m_executable);
}

FileWrite XdgAutoLaunch::enable() {
    return writeEntry(entryPath(), m_executable);
}

FileWrite XdgAutoLaunch::disable() {
    return removeEntry(entryPath());
}

QCoro::Task<FileWrite> XdgAutoLaunch::apply(bool isAutoLaunch) {
    // The entry is read and written in the desktop files' worker, after what was asked before.
    auto applying =
        QtConcurrent::run(&desktop_entry::writer(),
                          [path = entryPath(), executable = m_executable, isAutoLaunch]() -> FileWrite {
                              // Asked for on, an entry with Hidden=true counts as off and is
                              // rewritten. Asked for off, an entry that already counts as off
                              // stays on the disk untouched.
                              if (isAutoLaunch == entryEnabled(path, executable))
                                  return {};
                              return isAutoLaunch ? writeEntry(path, executable) : removeEntry(path);
                          });
    const FileWrite done = co_await applying;
    co_return done;
}

QCoro::Task<QString> XdgAutoLaunch::updateStatus(bool isAutoLaunch) {
    const QString folder = QFileInfo(entryPath()).absolutePath();
    auto applying = apply(isAutoLaunch);
    const FileWrite done = co_await applying;
    // An empty string tells the caller that all went well.
    if (done.ok())
        co_return QString();
    // The setting stays as the user chose it; the log and the text tell why the desktop does
    // not follow.
    commonPrint().log(
        QStringLiteral("start at login not %1: the autostart entry could not be %2: %3")
            .arg(isAutoLaunch ? u"on" : u"off", isAutoLaunch ? u"written" : u"removed", done.error),
        LogLevel::warning);
    co_return fileWriteFailureText(done.failure, folder);
}

} // namespace ravik
