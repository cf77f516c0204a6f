// SPDX-License-Identifier: GPL-3.0-or-later
#include "corelink/system/linux_service_platform.h"

#include "foundation/print.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <csignal>
#include <sys/types.h>

namespace ravik {

namespace {

using namespace std::chrono_literals;

// The record of a detached helper: which executable, under which process id.
struct DetachedRecord {
    QString path;
    qint64 pid = 0;
};

// Gives nullopt only when the file cannot be opened. Broken JSON or missing keys end up as an
// empty path and process id 0, which isHelperProcess() rejects, so a damaged record reads as a
// helper that is not running.
std::optional<DetachedRecord> readRecord(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The record is a few dozen bytes; anything far larger is not ours.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(64 * 1024));
    const QJsonObject object = document.object();
    DetachedRecord record;
    record.path = object.value(QStringLiteral("path")).toString();
    record.pid = object.value(QStringLiteral("pid")).toInteger();
    return record;
}

// True when the process is alive and runs the recorded helper executable, so that a process id
// reused by another program is never signalled.
bool isHelperProcess(const DetachedRecord &record) {
    // To kill(), 0 and negative ids mean process groups or every process, and 1 is the init
    // process; rejecting them here keeps a bad record from steering the signals in
    // removeDetached().
    if (record.pid <= 1 || record.path.isEmpty())
        return false;
    // The kernel's link names the executable by its resolved path, which is why the recorded path
    // is made canonical before the two are compared. A process that has ended has no link to read,
    // so the image is empty and the answer false.
    const QString image = QFileInfo(QStringLiteral("/proc/%1/exe").arg(record.pid)).symLinkTarget();
    const QString helper = QFileInfo(record.path).canonicalFilePath();
    return !image.isEmpty() && image == helper;
}

// A line feed inside a word would end the ExecStart line and turn the rest into a directive of its
// own. Tabs are refused too, while a space (0x20) passes, since quoting takes care of it.
bool hasControlCharacter(const QString &text) {
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// One word of a unit's command line: quoted, with the unit file's own specials ("%" specifiers,
// "$" variables) and the quoting characters escaped, so the word reaches the helper unchanged.
QString unitWord(const QString &word) {
    QString quoted;
    quoted.reserve(word.size() + 2);
    quoted += u'"';
    for (const QChar c : word) {
        // Backslashes and quotes get a backslash in front, percent and dollar signs are doubled:
        // a"b$c becomes "a\"b$$c" and 50% becomes "50%%".
        if (c == u'\\' || c == u'"')
            quoted += u'\\';
        else if (c == u'%' || c == u'$')
            quoted += c;
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

} // namespace

LinuxServicePlatform::LinuxServicePlatform()
    : LinuxServicePlatform(Options{}) {}

LinuxServicePlatform::LinuxServicePlatform(Options options)
    : m_options(std::move(options)) {
    // A fixed mode is settled here, so mode() never runs its probe for it; automatic leaves
    // m_resolved empty until the first call that needs it.
    if (m_options.mode != Mode::automatic)
        m_resolved = m_options.mode;
    if (m_options.unitDirectory.isEmpty()) {
        m_options.unitDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                  QStringLiteral("/systemd/user");
    }
    if (m_options.stateDirectory.isEmpty()) {
        m_options.stateDirectory =
            QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/raVIK");
    }
}

QString LinuxServicePlatform::unitName() {
    return QString::fromLatin1(serviceName) + QStringLiteral(".service");
}

QString LinuxServicePlatform::unitFilePath() const {
    return m_options.unitDirectory + u'/' + unitName();
}

QString LinuxServicePlatform::recordPath() const {
    return m_options.stateDirectory + u'/' + QString::fromLatin1(serviceName) + QStringLiteral(".json");
}

QString LinuxServicePlatform::outputPath() const {
    return m_options.stateDirectory + u'/' + QString::fromLatin1(serviceName) + QStringLiteral(".log");
}

Expected<QString> LinuxServicePlatform::unitText(const QString &helperPath, const QStringList &arguments) {
    if (helperPath.isEmpty() || hasControlCharacter(helperPath) ||
        std::any_of(arguments.cbegin(), arguments.cend(), hasControlCharacter)) {
        return unexpected(QStringLiteral("the helper's command line cannot be written into a unit file"));
    }
    // For the helper /opt/h and the argument -p the line reads ExecStart="/opt/h" "-p".
    QStringList words{unitWord(helperPath)};
    for (const QString &argument : arguments)
        words += unitWord(argument);
    // Type=notify keeps the start job open until the helper reports to systemd that it is ready,
    // so "enable --now" in installSystemd() returns after that report or with a failure. WantedBy
    // names the target that "enable" links the unit under; without it there would be no start at
    // login.
    return QString(QStringLiteral("[Unit]\n"
                                  "Description=raVIK helper service\n"
                                  "\n"
                                  "[Service]\n"
                                  "Type=notify\n"
                                  "ExecStart=") +
                   words.join(u' ') +
                   QStringLiteral("\n"
                                  "\n"
                                  "[Install]\n"
                                  "WantedBy=default.target\n"));
}

QCoro::Task<LinuxServicePlatform::Mode> LinuxServicePlatform::mode() {
    // The answer is kept for the life of the object, so query(), install() and remove() stay with
    // one mode even when the service manager comes or goes in between.
    if (!m_resolved) {
        const CommandResult probe =
            co_await runSystemctl(QStringList() << QStringLiteral("show-environment"));
        // Printing the environment changes nothing but needs a manager that answers. A missing
        // systemctl program leaves finished false and so also selects the detached mode.
        m_resolved = probe.finished && probe.exitCode == 0 ? Mode::systemd : Mode::detached;
    }
    co_return *m_resolved;
}

// Awaited results are kept in named locals throughout: g++ 12 mishandles co_await inside
// conditions and co_return expressions.
QCoro::Task<Expected<ServiceState>> LinuxServicePlatform::query() {
    const Mode current = co_await mode();
    if (current != Mode::systemd)
        co_return queryDetached();
    Expected<ServiceState> state = co_await querySystemd();
    co_return state;
}

QCoro::Task<bool> LinuxServicePlatform::install(QString helperPath, bool replaceStale) {
    bool accepted = false;
    const Mode current = co_await mode();
    if (current == Mode::systemd) {
        accepted = co_await installSystemd(helperPath, replaceStale);
    } else {
        // The outcome of the removal is dropped: installDetached() runs either way.
        if (replaceStale) {
            [[maybe_unused]] const bool removed = co_await removeDetached();
        }
        accepted = co_await installDetached(helperPath);
    }
    commonPrint().log(
        QStringLiteral("helper service install (%1): %2 accepted:%3")
            .arg(current == Mode::systemd ? QStringLiteral("systemd") : QStringLiteral("detached"),
                 helperPath, accepted ? QStringLiteral("true") : QStringLiteral("false")),
        LogLevel::warning);
    co_return accepted;
}

QCoro::Task<bool> LinuxServicePlatform::remove() {
    const Mode current = co_await mode();
    bool removed = false;
    if (current == Mode::systemd)
        removed = co_await removeSystemd();
    else
        removed = co_await removeDetached();
    co_return removed;
}

// Runs one "systemctl --user" command. finished stays false when the program cannot start, crashes
// or exceeds commandTimeout, so callers have to test it before they trust exitCode.
QCoro::Task<LinuxServicePlatform::CommandResult> LinuxServicePlatform::runSystemctl(QStringList arguments) {
    QProcess process;
    process.setProgram(m_options.systemctl);
    process.setArguments(QStringList{QStringLiteral("--user")} + arguments);
    // A command that asks for input gets end of file at once instead of waiting for an answer
    // until the deadline.
    process.setStandardInputFile(QProcess::nullDevice());
    CommandResult result;
    process.start(QIODevice::ReadOnly);
    // Polled rather than awaited on a signal: a program that cannot be started never finishes,
    // it only fails, and that must end the wait as promptly as an exit.
    const auto deadline = std::chrono::steady_clock::now() + m_options.commandTimeout;
    // Each sleep returns to the event loop, which keeps the calling thread responsive and lets
    // QProcess notice the exit.
    while (process.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < deadline)
        co_await QCoro::sleepFor(5ms);
    // The result returned here still holds its defaults, finished false and exitCode -1. The wait
    // after the kill blocks for up to one second so the child can be reaped before the QProcess
    // goes out of scope.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        co_return result;
    }
    if (process.error() == QProcess::FailedToStart)
        co_return result;
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    co_return result;
}

QCoro::Task<Expected<ServiceState>> LinuxServicePlatform::querySystemd() {
    const CommandResult result = co_await runSystemctl(
        QStringList() << QStringLiteral("show") << QStringLiteral("--property=LoadState")
                      << QStringLiteral("--property=ActiveState") << unitName());
    // "systemctl show" exits with 0 even for a unit it does not know and reports
    // LoadState=not-found, so a failure here speaks of the manager, not of the service, and must
    // not be taken for absent.
    if (!result.finished || result.exitCode != 0)
        co_return unexpected(QStringLiteral("the user's service manager did not answer"));
    QByteArray loadState;
    QByteArray activeState;
    // Lines are matched by key, so their order does not matter; 10 and 12 are the lengths of the
    // two prefixes including the equals sign.
    for (const QByteArray &line : result.output.split('\n')) {
        if (line.startsWith("LoadState="))
            loadState = line.mid(10).trimmed();
        else if (line.startsWith("ActiveState="))
            activeState = line.mid(12).trimmed();
    }
    if (loadState.isEmpty() || loadState == "not-found")
        co_return ServiceState::absent;
    // Only "active" counts as running: a unit that is "activating" or "failed" is reported as
    // stopped.
    co_return activeState == "active" ? ServiceState::running : ServiceState::stopped;
}

QCoro::Task<bool> LinuxServicePlatform::installSystemd(QString helperPath, bool replaceStale) {
    // "enable --now" leaves a unit that already runs untouched, so the old helper has to be
    // stopped first for the new command line to take effect.
    if (replaceStale) {
        // Like the stale service's removal on Windows, this may fail without stopping the rest.
        [[maybe_unused]] const CommandResult disabled = co_await runSystemctl(
            QStringList() << QStringLiteral("disable") << QStringLiteral("--now") << unitName());
    }
    const Expected<QString> text = unitText(helperPath, m_options.helperArguments);
    if (!text)
        co_return false;
    if (!QDir().mkpath(m_options.unitDirectory))
        co_return false;
    // QSaveFile writes to a temporary file and replaces the target in commit(), so any earlier
    // failure leaves the previous unit file as it was.
    QSaveFile file(unitFilePath());
    // flush() before commit(): a disk that refuses the buffered bytes must not leave an empty unit
    // in place of the old one.
    if (!file.open(QIODevice::WriteOnly) || file.write(text->toUtf8()) < 0 || !file.flush() || !file.commit())
        co_return false;
    // The manager works from the unit definitions it has loaded; without a reload it could start
    // the helper from the previous text.
    const CommandResult reload = co_await runSystemctl(QStringList() << QStringLiteral("daemon-reload"));
    if (!reload.finished || reload.exitCode != 0)
        co_return false;
    const CommandResult enable = co_await runSystemctl(
        QStringList() << QStringLiteral("enable") << QStringLiteral("--now") << unitName());
    co_return enable.finished &&enable.exitCode == 0;
}

QCoro::Task<bool> LinuxServicePlatform::removeSystemd() {
    // Disabling comes before the file is deleted, because systemctl finds the unit and its links
    // through that file. The reload comes last, so that the manager drops the deleted definition.
    const CommandResult disable = co_await runSystemctl(
        QStringList() << QStringLiteral("disable") << QStringLiteral("--now") << unitName());
    // A unit file that is already gone counts as removed.
    const bool removed = !QFile::exists(unitFilePath()) || QFile::remove(unitFilePath());
    [[maybe_unused]] const CommandResult reloaded =
        co_await runSystemctl(QStringList() << QStringLiteral("daemon-reload"));
    co_return disable.finished &&disable.exitCode == 0 && removed;
}

// Tells a helper that was never installed (no record) from one that has ended (a record without a
// matching process); the latter is stopped, not absent.
Expected<ServiceState> LinuxServicePlatform::queryDetached() const {
    if (!QFileInfo::exists(recordPath()))
        return ServiceState::absent;
    const std::optional<DetachedRecord> record = readRecord(recordPath());
    if (!record)
        return unexpected(QStringLiteral("the helper's record cannot be read"));
    return isHelperProcess(*record) ? ServiceState::running : ServiceState::stopped;
}

QCoro::Task<bool> LinuxServicePlatform::installDetached(QString helperPath) {
    if (!QDir().mkpath(m_options.stateDirectory))
        co_return false;
    QProcess process;
    process.setProgram(helperPath);
    process.setArguments(m_options.helperArguments);
    process.setWorkingDirectory(QFileInfo(helperPath).absolutePath());
    process.setStandardInputFile(QProcess::nullDevice());
    // Emptied at each start, so that a "listening on" left by an earlier helper cannot end the
    // wait below too soon.
    process.setStandardOutputFile(outputPath(), QIODevice::Truncate);
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    // A detached start lets the helper outlive both this QProcess object and the client; the
    // process id is the only handle on it from here on.
    if (!process.startDetached(&pid))
        co_return false;

    // Stored in canonical form, and used as the identity check in the wait below, so the loop
    // follows this very helper without reading the record back.
    const DetachedRecord started{QFileInfo(helperPath).canonicalFilePath(), pid};
    QJsonObject record;
    record.insert(QStringLiteral("path"), started.path);
    record.insert(QStringLiteral("pid"), pid);
    QSaveFile file(recordPath());
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact)) < 0 || !file.flush() ||
        !file.commit()) {
        // Without its record the helper could never be found again: do not leave it behind.
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        co_return false;
    }

    // The helper announces on its standard output that it listens; an exit ends the wait early.
    const auto deadline = std::chrono::steady_clock::now() + m_options.readyTimeout;
    while (isHelperProcess(started) && std::chrono::steady_clock::now() < deadline) {
        // Opened afresh and read from the beginning in each round, so the announcement is seen
        // only within the first 4096 bytes of output.
        QFile output(outputPath());
        if (output.open(QIODevice::ReadOnly) && output.read(4096).contains("listening on"))
            co_return true;
        co_await QCoro::sleepFor(20ms);
    }
    // Reached when the helper has ended or the time is up. One still alive after the default 10000
    // ms is accepted although it has not announced itself; one that has ended gives false.
    co_return isHelperProcess(started);
}

QCoro::Task<bool> LinuxServicePlatform::removeDetached() {
    const std::optional<DetachedRecord> record = readRecord(recordPath());
    // The process is identified again before each signal, because its id may pass to another
    // program once the helper has ended.
    if (record && isHelperProcess(*record)) {
        ::kill(static_cast<pid_t>(record->pid), SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + m_options.stopTimeout;
        while (isHelperProcess(*record) && std::chrono::steady_clock::now() < deadline)
            co_await QCoro::sleepFor(20ms);
        if (isHelperProcess(*record)) {
            ::kill(static_cast<pid_t>(record->pid), SIGKILL);
            // Even after SIGKILL a process takes a moment to disappear. 50 rounds of 20 ms allow
            // about one second, so with the default stopTimeout of 3000 ms a removal waits roughly
            // four seconds at most.
            for (int i = 0; i < 50 && isHelperProcess(*record); ++i)
                co_await QCoro::sleepFor(20ms);
        }
    }
    const bool stillRunning = record && isHelperProcess(*record);
    // The record stays while the helper survives, so that query() still reports it as running and
    // another removal can find it.
    if (!stillRunning)
        QFile::remove(recordPath());
    co_return !stillRunning;
}

} // namespace ravik
