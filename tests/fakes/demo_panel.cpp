// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/demo_panel.h"

#include "fakes/dies_with_parent.h"
#include "foundation/http/extra_ca.h"
#include "test_paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <csignal>

namespace ravik::fakes {

namespace {

// The panel's TLS files, made by the build.
QString tlsDir() {
    return testing::buildDir() + QStringLiteral("/demo-panel");
}

} // namespace

DemoPanel::DemoPanel(QString stateDir)
    : m_stateDir(std::move(stateDir)) {
    if (m_stateDir.isEmpty()) {
        m_ownDir = std::make_unique<QTemporaryDir>();
        m_stateDir = m_ownDir->path();
    }
}

// Stopping here, before the members are destroyed, lets the panel exit before its temporary
// directory is removed.
DemoPanel::~DemoPanel() {
    stop();
}

bool DemoPanel::start(const QStringList &options) {
    stop();
    trustDemoAuthority();
    // The port is parsed from the first match in the collected output, so text left from an
    // earlier run would yield that run's port.
    m_output.clear();
    m_port = 0;
    m_process = std::make_unique<QProcess>();
    // Standard error goes straight to the test's own, so output() collects standard output only.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    diesWithParent(*m_process);
    const QString tls = tlsDir();
    QStringList arguments{QStringLiteral("--port"),      QStringLiteral("0"),
                          QStringLiteral("--state-dir"), m_stateDir,
                          QStringLiteral("--cert"),      tls + QStringLiteral("/server.crt"),
                          QStringLiteral("--key"),       tls + QStringLiteral("/server.key")};
    arguments += options;
    m_process->start(testing::binDir() + QStringLiteral("/demo-panel"), arguments);
    if (!m_process->waitForStarted(10'000) ||
        !waitForOutput(QStringLiteral("listening on 127.0.0.1:"), 20'000))
        return false;
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    m_port = quint16(listening.match(m_output).captured(1).toUInt());
    // A missing or unparsable number converts to 0, which counts as a failed start.
    return m_port != 0;
}

// Can block for about 15 seconds: 10 for the polite exit, then 5 after the forced one. The port
// and collected output stay until the next start().
void DemoPanel::stop() {
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10'000))
            m_process->kill();
        m_process->waitForFinished(5'000);
    }
    m_process.reset();
}

void DemoPanel::kill() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process->processId()), SIGKILL);
        // Waiting lets QProcess notice the exit and reap the child before the object is destroyed.
        m_process->waitForFinished(5'000);
    }
    m_process.reset();
}

bool DemoPanel::isRunning() const {
    return m_process && m_process->state() == QProcess::Running;
}

QUrl DemoPanel::url(const QString &pathAndQuery) const {
    // Uses the port of the latest start, so a URL built before a restart may no longer reach the
    // panel.
    return QUrl(QStringLiteral("https://127.0.0.1:") + QString::number(m_port) + pathAndQuery);
}

QString DemoPanel::stateFile() const {
    return QDir(m_stateDir).filePath(QStringLiteral("panel.json"));
}

QString DemoPanel::output() {
    // Each read drains the process's buffer, so the text is appended to m_output, where later
    // searches can still find it.
    if (m_process)
        m_output += QString::fromUtf8(m_process->readAllStandardOutput());
    return m_output;
}

bool DemoPanel::waitForOutput(const QString &text, int timeoutMs) {
    // The search starts one text length before the end of what was already collected, so a text
    // split between two reads is still found. With 100 characters collected and a text of 23, it
    // starts at 77; with none collected, at 0.
    const qsizetype from = m_output.size();
    return QTest::qWaitFor(
               [this, &text, from] {
                   // An exit ends the wait early, and the check after it turns that into a
                   // failure.
                   return output().indexOf(text, std::max<qsizetype>(0, from - text.size())) >= 0 ||
                          !isRunning();
               },
               timeoutMs) &&
           isRunning();
}

bool DemoPanel::setScenario(const QString &name, bool on) {
    if (!isRunning())
        return false;
    // The same string is both the command and the expected reply, such as "scenario x on".
    const QString line =
        QStringLiteral("scenario ") + name + (on ? QStringLiteral(" on") : QStringLiteral(" off"));
    (void)output(); // what came before the switch is not its answer
    m_process->write((line + u'\n').toUtf8());
    return waitForOutput(line, 10'000);
}

std::optional<QString> DemoPanel::emailCode(const QString &email) {
    // Escaping keeps the dots in an address from matching any character.
    const QRegularExpression sent(QStringLiteral("e-mail code for ") + QRegularExpression::escape(email) +
                                  QStringLiteral(": (\\d+)"));
    std::optional<QString> code;
    QRegularExpressionMatchIterator matches = sent.globalMatch(output());
    while (matches.hasNext())
        code = matches.next().captured(1);
    return code;
}

QSslCertificate DemoPanel::demoAuthority() {
    QFile file(tlsDir() + QStringLiteral("/ca.crt"));
    if (!file.open(QIODevice::ReadOnly))
        return QSslCertificate();
    return QSslCertificate(file.readAll(), QSsl::Pem);
}

void DemoPanel::trustDemoAuthority() {
    const QSslCertificate authority = demoAuthority();
    if (authority.isNull())
        return;
    ravik::addTrustedAuthority(authority.toPem());
}

} // namespace ravik::fakes
