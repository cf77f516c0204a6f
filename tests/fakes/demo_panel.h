// SPDX-License-Identifier: GPL-3.0-or-later
// The demo panel (tools/demo-panel) as a child process for tests: started on port 0 with a state
// directory of its own (or a given one, to show a restart) and the build's demo certificate,
// scenarios switched while it runs, its printed output (e-mail codes) read back, and a kill
// without warning.
#pragma once

#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <optional>

namespace ravik::fakes {

class DemoPanel {
public:
    static constexpr const char *demoEmail = "demo@example.com";
    static constexpr const char *demoPassword = "demo-password";

    // `stateDir` empty: a temporary directory of its own, kept across restarts of this object.
    explicit DemoPanel(QString stateDir = QString());
    ~DemoPanel();
    DemoPanel(const DemoPanel &) = delete;
    DemoPanel &operator=(const DemoPanel &) = delete;

    // Starts the panel with extra options (scenarios) and waits until it listens.
    bool start(const QStringList &options = {});
    // Ends it with SIGTERM and waits.
    void stop();
    // Ends it with SIGKILL at once.
    void kill();
    [[nodiscard]] bool isRunning() const;
    // Its process id; 0 when it does not run.
    [[nodiscard]] qint64 processId() const { return m_process ? m_process->processId() : 0; }

    [[nodiscard]] quint16 port() const { return m_port; }
    // "https://127.0.0.1:<port>" + path.
    [[nodiscard]] QUrl url(const QString &pathAndQuery) const;
    // Where the remote configuration is served.
    [[nodiscard]] QUrl configUrl() const { return url(QStringLiteral("/config.json")); }
    [[nodiscard]] QString stateFile() const;

    // Turns a scenario on or off while the panel runs; waits for the panel's acknowledgement.
    bool setScenario(const QString &name, bool on);
    // Everything the panel printed so far.
    [[nodiscard]] QString output();
    // The last e-mail code the panel printed for the address.
    [[nodiscard]] std::optional<QString> emailCode(const QString &email);

    // Trusts the demo authority in this process's HTTP client, as the client's development build
    // does; Qt's own sockets (the QML engine's network access among them) do not trust it, as in
    // the client.
    static void trustDemoAuthority();
    [[nodiscard]] static QSslCertificate demoAuthority();

private:
    bool waitForOutput(const QString &text, int timeoutMs);

    std::unique_ptr<QTemporaryDir> m_ownDir;
    QString m_stateDir;
    std::unique_ptr<QProcess> m_process;
    QString m_output;
    quint16 m_port = 0;
};

} // namespace ravik::fakes
