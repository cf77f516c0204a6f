// SPDX-License-Identifier: GPL-3.0-or-later
// The "proxy" plug-in on the Linux desktop: the user's proxy settings as the desktop keeps them
// (gsettings "org.gnome.system.proxy"), pointed at the mixed port on start and put back on stop.
// A start remembers, in memory and in a file of the home directory, what it replaced and what it
// wrote (the file is for the launch after a crash, the memory for a disk that refuses it); a stop
// restores the replaced settings only while the desktop still holds what the client wrote, so a
// setting the user made for other reasons is never wiped, and a run that ended abruptly is
// mended by the stop every launch sends.
#pragma once

#include "foundation/safe_file.h"
#include "state/shell.h"

#include <QStringList>
#include <QThreadPool>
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
    // The same proxy hosts and ports (the mode and the exceptions aside).
    [[nodiscard]] bool sameServers(const ProxySettings &other) const;
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    [[nodiscard]] static std::optional<ProxySettings> fromJson(const nlohmann::ordered_json &json);
};

// Where the settings live; the gsettings one below, or a test's.
class ProxySettingsStore {
public:
    virtual ~ProxySettingsStore() = default;
    // None when the desktop has no such settings.
    [[nodiscard]] virtual std::optional<ProxySettings> read() = 0;
    // The settings as the desktop's own tools read them now; none when they cannot be asked. A
    // store whose read already asks them answers with it.
    [[nodiscard]] virtual std::optional<ProxySettings> readConfirmed() { return read(); }
    virtual bool write(const ProxySettings &settings) = 0;
};

// The store for the desktop this process runs on: KDE Plasma's kioslaverc, the gsettings ones
// for the GNOME family (and where no desktop is named), none elsewhere (after one log line that
// says so).
std::unique_ptr<ProxySettingsStore> makeDesktopProxyStore();

// "org.gnome.system.proxy" and its http, https and socks children, through GIO. The settings are
// opened at their first use: opening them starts GLib's settings back end (its threads and a bus
// connection), which a start that never touches the system proxy does without.
class GSettingsProxyStore : public ProxySettingsStore {
public:
    GSettingsProxyStore();
    ~GSettingsProxyStore() override;
    [[nodiscard]] bool available();
    [[nodiscard]] std::optional<ProxySettings> read() override;
    // Through the gsettings program over the session bus: GLib's view in this process can be a
    // stale one (its dconf watches a runtime folder the settings service does not write to).
    [[nodiscard]] std::optional<ProxySettings> readConfirmed() override;
    bool write(const ProxySettings &settings) override;

private:
    struct Handles;
    bool open();
    bool m_opened = false;
    void *m_proxy = nullptr; // GSettings*, kept opaque so GLib stays out of this header
    std::unique_ptr<Handles> m_children;
};

// KDE Plasma's proxy settings: the group "Proxy Settings" of kioslaverc, read and written with
// kreadconfig and kwriteconfig (6 or 5) and announced to KIO over the session bus.
class KioProxyStore : public ProxySettingsStore {
public:
    // `version`: the Plasma version the session names ("5", "6" or empty), whose tools come first.
    explicit KioProxyStore(const QString &version = {});
    [[nodiscard]] bool available() const { return !m_writeTool.isEmpty() && !m_readTool.isEmpty(); }
    [[nodiscard]] std::optional<ProxySettings> read() override;
    bool write(const ProxySettings &settings) override;

private:
    QString m_readTool;
    QString m_writeTool;
};

// Starts and stops run one at a time, in the order they were asked for, on a worker of their
// own: the desktop's tools are programs the window's thread never waits for, and a stop asked
// while a start still runs comes after it, so the desktop ends as the last call wants it. The
// record is written and removed on the same worker, each in its turn.
class DesktopProxyPlugin : public ProxyPlugin {
public:
    // `recordPath`: the file that holds what a start replaced and wrote.
    DesktopProxyPlugin(std::unique_ptr<ProxySettingsStore> store, QString recordPath);
    // Waits for the calls already asked for.
    ~DesktopProxyPlugin() override;

    QCoro::Task<std::optional<bool>> startProxy(qint64 port, QStringList bypassDomain) override;
    QCoro::Task<std::optional<bool>> stopProxy() override;

    // The settings a start writes.
    [[nodiscard]] static ProxySettings settingsFor(qint64 port, const QStringList &bypassDomain);

private:
    struct Record {
        ProxySettings previous;
        ProxySettings written;
    };
    // The two calls' steps, on the worker.
    bool start(qint64 port, const QStringList &bypassDomain);
    bool stop();
    [[nodiscard]] std::optional<Record> loadRecord() const;
    [[nodiscard]] std::optional<ProxySettings> readTrusted();
    // What a start on `port` replaces and writes; none when the port is no port or the desktop's
    // settings cannot be read.
    [[nodiscard]] std::optional<Record> recordFor(qint64 port, const QStringList &bypassDomain);
    [[nodiscard]] FileWrite saveRecord(const Record &record) const;

    std::unique_ptr<ProxySettingsStore> m_store;
    QString m_recordPath;
    // What this process's last start replaced and wrote, until a stop puts it back.
    std::optional<Record> m_record;
    // One thread at most: the calls run in the order they were queued.
    std::unique_ptr<QThreadPool> m_worker;
};

} // namespace ravik
