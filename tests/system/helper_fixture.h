// SPDX-License-Identifier: GPL-3.0-or-later
// What the helper tests share: a folder with copies of the helper and of the stand-in core side
// by side, the helper running from there on a free port, and a listener that the started cores
// connect back to.
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace ravik::testing {

// The tests' own stand-in core (kept out of bin/), which the folder below holds a copy of.
[[nodiscard]] QString standinCoreProgram();

class HelperFolder {
public:
    HelperFolder();
    [[nodiscard]] bool isValid() const { return m_valid; }
    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString helperPath() const;
    [[nodiscard]] QString corePath() const;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

// The helper as a child process of the test, asked for any free port.
class RunningHelper {
public:
    explicit RunningHelper(const QString &helperPath, const QStringList &extraArguments = {});
    ~RunningHelper();
    // Zero when the helper did not come up.
    [[nodiscard]] quint16 port() const { return m_port; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// A loopback port that nothing listens on any more.
quint16 freePort();

class CoreListener {
public:
    CoreListener();
    [[nodiscard]] QString portText() const { return QString::number(m_server.serverPort()); }
    // The next core to connect within 10 s and the arguments it reports, or nothing.
    struct Core {
        QTcpSocket *connection = nullptr;
        QStringList arguments;
        qint64 pid = 0;
    };
    std::optional<Core> waitForCore(int timeoutMs = 10000);
    [[nodiscard]] bool hasPendingConnections() const { return m_server.hasPendingConnections(); }

private:
    QTcpServer m_server;
};

} // namespace ravik::testing
