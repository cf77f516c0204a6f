// SPDX-License-Identifier: GPL-3.0-or-later
// The "proxy" plug-in on the Linux desktop: the user's proxy settings as the desktop keeps them
// (gsettings "org.gnome.system.proxy"), pointed at the mixed port on start and put back on stop.
// A start remembers, in a file of the home directory, what it replaced and what it wrote; a stop
// restores the replaced settings only while the desktop still holds what the client wrote, so a
// setting the user made for other reasons is never wiped, and a run that ended abruptly is
// mended by the stop every launch sends.
#pragma once

#include "state/shell.h"

#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace ravik {

// The desktop's proxy settings that the client writes.
struct ProxySettings {
    QString mode; // "none", "manual" or "auto"
    QStringList ignoreHosts;
    QString httpHost;
    int httpPort = 0;
    QString httpsHost;
    int httpsPort = 0;
    QString socksHost;
    int socksPort = 0;

    bool operator==(const ProxySettings &) const = default;
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    [[nodiscard]] static std::optional<ProxySettings> fromJson(const nlohmann::ordered_json &json);
};

// Where the settings live; the gsettings one below, or a test's.
class ProxySettingsStore {
public:
    virtual ~ProxySettingsStore() = default;
    // None when the desktop has no such settings.
    [[nodiscard]] virtual std::optional<ProxySettings> read() = 0;
    virtual bool write(const ProxySettings &settings) = 0;
};

// "org.gnome.system.proxy" and its http, https and socks children, through GIO. The settings are
// opened at their first use: opening them starts GLib's settings back end (its threads and a bus
// connection), which a start that never touches the system proxy does without.
class GSettingsProxyStore : public ProxySettingsStore {
public:
    GSettingsProxyStore();
    ~GSettingsProxyStore() override;
    [[nodiscard]] bool available();
    [[nodiscard]] std::optional<ProxySettings> read() override;
    bool write(const ProxySettings &settings) override;

private:
    struct Handles;
    bool open();
    bool m_opened = false;
    void *m_proxy = nullptr; // GSettings*, kept opaque so GLib stays out of this header
    std::unique_ptr<Handles> m_children;
};

class DesktopProxyPlugin : public ProxyPlugin {
public:
    // `recordPath`: the file that holds what a start replaced and wrote.
    DesktopProxyPlugin(std::unique_ptr<ProxySettingsStore> store, QString recordPath);

    QCoro::Task<std::optional<bool>> startProxy(qint64 port, QStringList bypassDomain) override;
    QCoro::Task<std::optional<bool>> stopProxy() override;

    // The synchronous steps of the two calls.
    bool start(qint64 port, const QStringList &bypassDomain);
    bool stop();

    // The settings a start writes.
    [[nodiscard]] static ProxySettings settingsFor(qint64 port, const QStringList &bypassDomain);

private:
    struct Record {
        ProxySettings previous;
        ProxySettings written;
    };
    [[nodiscard]] std::optional<Record> loadRecord() const;
    bool saveRecord(const Record &record) const;

    std::unique_ptr<ProxySettingsStore> m_store;
    QString m_recordPath;
};

} // namespace ravik
