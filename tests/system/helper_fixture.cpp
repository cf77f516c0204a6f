// SPDX-License-Identifier: GPL-3.0-or-later
#include "helper_fixture.h"

#include "fakes/dies_with_parent.h"
#include "fakes/free_port.h"
#include "test_paths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace ravik::testing {

namespace {
// QFile::copy never overwrites, so this also returns false when the target already exists.
bool copyExecutable(const QString &from, const QString &to) {
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}
} // namespace

QString standinCoreProgram() {
    return programDir() + QStringLiteral("/standin-core/TarnixCore");
}

HelperFolder::HelperFolder() {
    // Copies, not links: the helper finds its core through its own resolved location.
    m_valid = m_dir.isValid() &&
              copyExecutable(binDir() + QStringLiteral("/PellowHelperService"), helperPath()) &&
              copyExecutable(standinCoreProgram(), corePath());
}

QString HelperFolder::helperPath() const {
    return m_dir.filePath(QStringLiteral("PellowHelperService"));
}
QString HelperFolder::corePath() const {
    return m_dir.filePath(QStringLiteral("TarnixCore"));
}

// Every failure on the way (no start, an early exit, no line in time, no number after the colon)
// leaves m_port at zero, which is how callers tell that the helper did not come up.
RunningHelper::RunningHelper(const QString &helperPath, const QStringList &extraArguments) {
    m_process.setProgram(helperPath);
    m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + extraArguments);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fakes::diesWithParent(m_process);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return;
    // The helper's first line names the port it listens on.
    const QDeadlineTimer deadline(10000);
    // Waiting in slices of 100 ms lets the loop notice a helper that has exited instead of sitting
    // out the full 10 s.
    while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(100);
    const QByteArray line = m_process.readLine().trimmed();
    // The last colon counts, so a line ending in ":41234" gives 41234 whatever colons come before;
    // toUShort gives 0 for text that is no number or exceeds 65535.
    const qsizetype colon = line.lastIndexOf(':');
    if (colon > 0)
        m_port = line.mid(colon + 1).toUShort();
}

RunningHelper::~RunningHelper() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Waiting after each signal reaps the child before m_process is destroyed.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

quint16 freePort() {
    return fakes::freePort();
}

CoreListener::CoreListener() {
    m_server.listen(QHostAddress::LocalHost, 0);
}

std::optional<CoreListener::Core> CoreListener::waitForCore(int timeoutMs) {
    // Started before the wait for a connection, so both waits share one limit: a core connecting
    // after 4 s of 10 leaves 6 s for its line.
    const QDeadlineTimer deadline(timeoutMs);
    if (!m_server.hasPendingConnections() && !m_server.waitForNewConnection(timeoutMs))
        return std::nullopt;
    Core core;
    // The socket stays a child of m_server, so the returned pointer is valid only while this
    // listener lives.
    core.connection = m_server.nextPendingConnection();
    while (!core.connection->canReadLine() && !deadline.hasExpired())
        core.connection->waitForReadyRead(100);
    if (!core.connection->canReadLine())
        return std::nullopt;
    // A line that is not a JSON object still yields a Core, with no arguments and pid 0.
    const QJsonObject report = QJsonDocument::fromJson(core.connection->readLine()).object();
    for (const QJsonValue &argument : report.value(QStringLiteral("args")).toArray())
        core.arguments.append(argument.toString());
    core.pid = report.value(QStringLiteral("pid")).toInteger();
    return core;
}

} // namespace ravik::testing
