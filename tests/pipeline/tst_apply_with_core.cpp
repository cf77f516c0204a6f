// SPDX-License-Identifier: GPL-3.0-or-later
// The whole road of a profile against the stand-in core, started as a child process and spoken
// to over the real link: download, validation by the core, save, the final configuration, and
// the core's set-up from "config.yaml", down to the provider file the core downloads to the path
// the client gave it.
#include "corelink/controller.h"
#include "fakes/fake_http_server.h"
#include "fakes/free_port.h"
#include "fakes/wait_for.h"
#include "foundation/path.h"
#include "foundation/request/request.h"
#include "ravik_version.h"
#include "state/global_state.h"
#include "state/profile_files.h"
#include "test_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace ravik;
using fakes::FakeHttpServer;
using fakes::FakeResponse;

namespace {

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using fakes::freePort;

const QByteArray nodes = "proxies:\n  - {name: jp-1, type: socks5, server: 127.0.0.1, port: 1080}\n";

} // namespace

class TstApplyWithCore : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_home;
    CoreEventManager m_events;
    std::unique_ptr<CoreService> m_service;
    std::unique_ptr<CoreController> m_controller;
    FakeHttpServer m_server;
    Request m_request;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_home = QFileInfo(m_dir.path()).canonicalFilePath();
        setAppPath(AppPath(m_home, ravik::testing::binDir()));
        CoreService::Options options;
        options.events = &m_events;
        options.corePath = ravik::testing::tarnixCoreProgram();
        m_service = std::make_unique<CoreService>(options);
        m_controller = std::make_unique<CoreController>(*m_service);
        QCOMPARE(QCoro::waitFor(m_controller->preload()), QString());
        QVERIFY(QCoro::waitFor(m_controller->init(10)));

        QByteArray subscription =
            readFile(ravik::testing::fixturesDir() + QStringLiteral("/pipeline/subscription.yaml"));
        subscription.replace("<server>", m_server.url(QString()).toString().toUtf8());
        FakeResponse sub = FakeResponse::text(subscription);
        sub.withHeader("Content-Disposition", "attachment; filename=\"Work.yaml\"");
        m_server.setRoute("/sub", sub);
        m_server.setRoute("/nodes.yaml", FakeResponse::text(nodes));
        m_server.setRoute("/bad", FakeResponse::text("proxies:\n  - {name: x, server: 127.0.0.1}\n"));
    }

    void cleanupTestCase() {
        QCoro::waitFor(m_controller->destroy());
        // The core leaves on the signal the link sent; let it go before its process object does.
        for (QProcess *process : m_service->findChildren<QProcess *>())
            process->waitForFinished(5000);
    }

    void downloadValidateSaveAndApply() {
        Profile profile = Profile::normal(m_server.url(QStringLiteral("/sub")).toString());
        const auto updated =
            fakes::waitFor(ProfileExtension(profile, m_controller.get(), &m_request).update());
        QVERIFY2(updated.hasValue(), qPrintable(updated.error()));
        QCOMPARE(updated->label, std::optional<QString>(QStringLiteral("Work.yaml")));
        QVERIFY(QFile::exists(appPath().getProfilePath(updated->id)));

        Config config;
        config.profiles = {updated.value()};
        config.currentProfileId = profile.id;
        config.rules = {{QStringLiteral("r"), QStringLiteral("DOMAIN,ads.example.com,match")}};
        config.patchClashConfig.mixedPort = freePort();
        GlobalState state;
        state.setCoreController(*m_controller);
        state.setConfig(config);
        const auto answer =
            fakes::waitFor(state.setupConfig(config.patchClashConfig, state.getSetupState(profile.id)));
        QVERIFY2(answer.hasValue(), qPrintable(answer.error()));
        QCOMPARE(answer.value(), QString()); // the core took "config.yaml"

        const QByteArray written = readFile(appPath().configFilePath());
        QVERIFY(written.contains(
            "\n  - \"DOMAIN,ads.example.com,Proxy\"\n  - \"DOMAIN-SUFFIX,example.com,Proxy\"\n"));
        QVERIFY(written.endsWith("  - \"MATCH,Proxy\"\n"));

        // The core downloads the provider to the path the client gave it, with the client's
        // User-Agent as the global one.
        const QString url = m_server.url(QStringLiteral("/nodes.yaml")).toString();
        const QString providerFile =
            appPath().getProvidersDirPath(profile.id) + QStringLiteral("/proxies/") +
            QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
        QTRY_COMPARE_WITH_TIMEOUT(readFile(providerFile), nodes, 10000);
        QByteArray agent;
        for (const auto &exchange : m_server.exchanges())
            if (exchange.path() == "/nodes.yaml")
                agent = exchange.header("User-Agent");
        // The client's version is the project's own.
        QCOMPARE(QString::fromUtf8(agent),
                 QStringLiteral("raVIK/v" RAVIK_VERSION " clash-verge Platform/windows"));
    }

    // The core's own verdict stops the save of a profile it cannot read.
    void coreRejects() {
        Profile profile = Profile::normal(m_server.url(QStringLiteral("/bad")).toString());
        const auto updated =
            fakes::waitFor(ProfileExtension(profile, m_controller.get(), &m_request).update());
        QVERIFY(!updated);
        QVERIFY2(updated.error().contains(QStringLiteral("type")), qPrintable(updated.error()));
        QVERIFY(!QFile::exists(appPath().getProfilePath(profile.id)));
        // The trusted authorities' file (one per process) may lie there beside the temporary files.
        QVERIFY(QDir(m_home + QStringLiteral("/temp"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .filter(QRegularExpression(QStringLiteral("^(?!authorities-)")))
                    .isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstApplyWithCore)
#include "tst_apply_with_core.moc"
