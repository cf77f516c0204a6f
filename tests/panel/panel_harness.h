// SPDX-License-Identifier: GPL-3.0-or-later
// A panel client wired to loopback fakes: two remote-configuration sources, a preference store
// in a temporary directory, protected storage in memory and a copy of the application log.
#pragma once

#include "fakes/fake_http_server.h"
#include "fakes/fake_secret_store.h"
#include "fakes/test_home.h"
#include "fakes/wait_for.h"
#include "foundation/preferences.h"
#include "foundation/print.h"
#include "foundation/safe_file.h"
#include "panel/v2board_api.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>

namespace ravik::tests {

using namespace std::chrono_literals;

class PanelHarness {
public:
    static constexpr const char *token = "SECRET-TOKEN-1";

    PanelHarness() {
        store = PreferenceStore::open(dir.filePath(QStringLiteral("prefs.json"))).value();
        commonPrint().setSink([this](const Log &entry) { log.append(entry.payload); });
    }
    ~PanelHarness() {
        api.reset();
        store.reset();
        commonPrint().setSink({});
    }
    PanelHarness(const PanelHarness &) = delete;
    PanelHarness &operator=(const PanelHarness &) = delete;

    // Loopback sources, and time-outs far above what a loopback answer needs even on a busy
    // machine: a test whose server stalls on purpose shortens the one it waits for.
    V2BoardApi::Settings settings() const {
        V2BoardApi::Settings s;
        s.configSources = {primary.url(QStringLiteral("/config.json")),
                           backup.url(QStringLiteral("/config.json"))};
        s.connectTimeout = 15s;
        s.receiveTimeout = 30s;
        s.probeReceiveTimeout = 15s;
        return s;
    }
    // The same, where a stalled answer is what is tested: the wait for it ends in a few seconds,
    // still far above what the other servers' answers need.
    V2BoardApi::Settings stallSettings() const {
        V2BoardApi::Settings s = settings();
        s.receiveTimeout = 3s;
        return s;
    }

    V2BoardApi &makeApi(std::optional<V2BoardApi::Settings> given = std::nullopt) {
        api = std::make_unique<V2BoardApi>(given.value_or(settings()), secrets,
                                           [this]() -> Expected<PreferenceStore *> { return &*store; });
        return *api;
    }

    // A client made, with a token in protected storage, and initialised.
    bool start(std::optional<V2BoardApi::Settings> given = std::nullopt) {
        secrets.values.insert(QStringLiteral("v2board-token"), QString::fromLatin1(token));
        makeApi(std::move(given));
        return fakes::waitFor(api->init());
    }

    // {"endpoints": [{"url": ..., "host": ...}, ...]} for the servers.
    static Json endpointsFor(const QList<const fakes::FakeHttpServer *> &servers,
                             std::optional<QString> host = std::nullopt) {
        Json list = Json::array();
        for (const fakes::FakeHttpServer *server : servers) {
            Json endpoint = Json::object();
            endpoint["url"] = server->url(QString()).toString().toStdString();
            if (host)
                endpoint["host"] = host->toStdString();
            list.push_back(endpoint);
        }
        Json config = Json::object();
        config["endpoints"] = list;
        return config;
    }
    static Json endpointsForUrls(const QStringList &urls) {
        Json list = Json::array();
        for (const QString &url : urls) {
            Json endpoint = Json::object();
            endpoint["url"] = url.toStdString();
            list.push_back(endpoint);
        }
        Json config = Json::object();
        config["endpoints"] = list;
        return config;
    }

    static fakes::FakeResponse json(const Json &body, int status = 200) {
        return fakes::FakeResponse::json(QByteArray::fromStdString(body.dump()), status);
    }

    void serveConfig(const Json &config) { primary.setRoute("/config.json", json(config)); }
    void failConfig() {
        primary.setRoute("/config.json", fakes::FakeResponse::text("down", 500));
        backup.setRoute("/config.json", fakes::FakeResponse::text("down", 500));
    }

    // Exchanges a server saw on one path.
    static int count(const fakes::FakeHttpServer &server, const QByteArray &path) {
        int n = 0;
        for (const fakes::HttpExchange &exchange : server.exchanges())
            n += exchange.path() == path ? 1 : 0;
        return n;
    }

    [[nodiscard]] bool logContains(const QString &text) const {
        for (const QString &line : log)
            if (line.contains(text))
                return true;
        return false;
    }

    [[nodiscard]] std::optional<QString> cacheText() const {
        return store->getString(QString::fromLatin1(V2BoardApi::configCacheKey));
    }

    fakes::TestHome dir;
    std::optional<PreferenceStore> store;
    fakes::FakeSecretStore secrets;
    fakes::FakeHttpServer primary;
    fakes::FakeHttpServer backup;
    QStringList log;
    std::unique_ptr<V2BoardApi> api;
};

} // namespace ravik::tests
