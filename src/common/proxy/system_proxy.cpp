// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/proxy/system_proxy.h"

#include "common/print.h"
#include "common/safe_file.h"

#include <QFile>
#include <gio/gio.h>

namespace ravik {

using Json = nlohmann::ordered_json;

namespace {

// Points the desktop's proxy settings at a local port and later puts the earlier ones back. A
// start reads the current settings from the store, saves them with the new ones as a JSON record,
// and then writes the new ones. A stop loads that record and compares it with what the store holds
// to decide whether to restore. The GSettings store opens its handles on demand, inside each read
// or write. The coroutine methods run the synchronous steps directly, so their caller waits for
// the file and settings work.
constexpr const char *schemaId = "org.gnome.system.proxy";
constexpr const char *loopbackHost = "127.0.0.1";

// A missing key or a value of another type gives an empty string instead of an exception.
QString textOf(const Json &json, const char *key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

int portOf(const Json &json, const char *key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_number_integer() ? it->get<int>() : 0;
}

// g_settings_get_string() hands over a newly allocated string, so it is copied into the QString
// and then freed here.
QString readString(GSettings *settings, const char *key) {
    gchar *value = g_settings_get_string(settings, key);
    QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

} // namespace

Json ProxySettings::toJson() const {
    Json hosts = Json::array();
    for (const QString &host : ignoreHosts)
        hosts.push_back(host.toStdString());
    return Json{{"mode", mode.toStdString()},           {"ignoreHosts", hosts},
                {"httpHost", httpHost.toStdString()},   {"httpPort", httpPort},
                {"httpsHost", httpsHost.toStdString()}, {"httpsPort", httpsPort},
                {"socksHost", socksHost.toStdString()}, {"socksPort", socksPort}};
}

// Refuses only a value that is not an object. Missing or mistyped fields become empty text or 0,
// and ignored hosts that are not strings are skipped.
std::optional<ProxySettings> ProxySettings::fromJson(const Json &json) {
    if (!json.is_object())
        return std::nullopt;
    ProxySettings settings;
    settings.mode = textOf(json, "mode");
    if (const auto it = json.find("ignoreHosts"); it != json.end() && it->is_array())
        for (const Json &host : *it)
            if (host.is_string())
                settings.ignoreHosts.append(QString::fromStdString(host.get<std::string>()));
    settings.httpHost = textOf(json, "httpHost");
    settings.httpPort = portOf(json, "httpPort");
    settings.httpsHost = textOf(json, "httpsHost");
    settings.httpsPort = portOf(json, "httpsPort");
    settings.socksHost = textOf(json, "socksHost");
    settings.socksPort = portOf(json, "socksPort");
    return settings;
}

struct GSettingsProxyStore::Handles {
    GSettings *http = nullptr;
    GSettings *https = nullptr;
    GSettings *socks = nullptr;
};

GSettingsProxyStore::GSettingsProxyStore()
    : m_children(std::make_unique<Handles>()) {}

bool GSettingsProxyStore::open() {
    if (m_opened)
        return m_proxy != nullptr;
    // Set before the lookup, so a missing schema is looked up and logged once; later calls return
    // false because m_proxy is still null.
    m_opened = true;
    // GSettings aborts on a schema it does not know: ask the schema source first.
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    GSettingsSchema *schema = source ? g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr;
    if (!schema) {
        commonPrint().log(QStringLiteral("system proxy: the desktop has no proxy settings (%1)")
                              .arg(QLatin1String(schemaId)),
                          LogLevel::warning);
        return false;
    }
    // The lookup returned a reference that must be released. Only the schema's presence mattered:
    // g_settings_new() finds it again by its id.
    g_settings_schema_unref(schema);
    auto *proxy = g_settings_new(schemaId);
    m_proxy = proxy;
    m_children->http = g_settings_get_child(proxy, "http");
    m_children->https = g_settings_get_child(proxy, "https");
    m_children->socks = g_settings_get_child(proxy, "socks");
    return true;
}

bool GSettingsProxyStore::available() {
    return open();
}

// The handles are still null if the settings were never opened, and g_object_unref() needs a real
// object, hence the checks.
GSettingsProxyStore::~GSettingsProxyStore() {
    for (GSettings *child : {m_children->http, m_children->https, m_children->socks})
        if (child)
            g_object_unref(child);
    if (m_proxy)
        g_object_unref(static_cast<GSettings *>(m_proxy));
}

std::optional<ProxySettings> GSettingsProxyStore::read() {
    if (!open())
        return std::nullopt;
    auto *proxy = static_cast<GSettings *>(m_proxy);
    ProxySettings settings;
    settings.mode = readString(proxy, "mode");
    gchar **hosts = g_settings_get_strv(proxy, "ignore-hosts");
    for (gchar **host = hosts; host && *host; ++host)
        settings.ignoreHosts.append(QString::fromUtf8(*host));
    g_strfreev(hosts);
    settings.httpHost = readString(m_children->http, "host");
    settings.httpPort = g_settings_get_int(m_children->http, "port");
    settings.httpsHost = readString(m_children->https, "host");
    settings.httpsPort = g_settings_get_int(m_children->https, "port");
    settings.socksHost = readString(m_children->socks, "host");
    settings.socksPort = g_settings_get_int(m_children->socks, "port");
    return settings;
}

bool GSettingsProxyStore::write(const ProxySettings &settings) {
    if (!open())
        return false;
    auto *proxy = static_cast<GSettings *>(m_proxy);
    // These byte arrays own the text the pointers below refer to, so the list is filled first and
    // must stay unchanged until g_settings_set_strv() has run.
    QList<QByteArray> hostBytes;
    for (const QString &host : settings.ignoreHosts)
        hostBytes.append(host.toUtf8());
    std::vector<const gchar *> hosts;
    for (const QByteArray &host : hostBytes)
        hosts.push_back(host.constData());
    // g_settings_set_strv() finds the end of the array by this null; an empty host list is the
    // null alone.
    hosts.push_back(nullptr);

    // A refused key makes the result false but stops nothing: the other keys are still set and
    // applied, so false can mean a partly written state.
    bool ok = true;
    GSettings *all[] = {proxy, m_children->http, m_children->https, m_children->socks};
    // Each object's keys change together, and the mode last, so a reader never sees the mode
    // pointing at half-written hosts.
    for (GSettings *object : all)
        g_settings_delay(object);
    ok &= g_settings_set_strv(proxy, "ignore-hosts", hosts.data()) != 0;
    ok &= g_settings_set_string(m_children->http, "host", settings.httpHost.toUtf8().constData()) != 0;
    ok &= g_settings_set_int(m_children->http, "port", settings.httpPort) != 0;
    ok &= g_settings_set_string(m_children->https, "host", settings.httpsHost.toUtf8().constData()) != 0;
    ok &= g_settings_set_int(m_children->https, "port", settings.httpsPort) != 0;
    ok &= g_settings_set_string(m_children->socks, "host", settings.socksHost.toUtf8().constData()) != 0;
    ok &= g_settings_set_int(m_children->socks, "port", settings.socksPort) != 0;
    for (GSettings *child : {m_children->http, m_children->https, m_children->socks})
        g_settings_apply(child);
    ok &= g_settings_set_string(proxy, "mode", settings.mode.toUtf8().constData()) != 0;
    g_settings_apply(proxy);
    // Waits until the pending writes have reached the back end, so the process may end right after
    // this call.
    g_settings_sync();
    return ok;
}

DesktopProxyPlugin::DesktopProxyPlugin(std::unique_ptr<ProxySettingsStore> store, QString recordPath)
    : m_store(std::move(store))
    , m_recordPath(std::move(recordPath)) {}

ProxySettings DesktopProxyPlugin::settingsFor(qint64 port, const QStringList &bypassDomain) {
    const QString host = QLatin1String(loopbackHost);
    const int p = int(port);
    return ProxySettings{QStringLiteral("manual"), bypassDomain, host, p, host, p, host, p};
}

std::optional<DesktopProxyPlugin::Record> DesktopProxyPlugin::loadRecord() const {
    QFile file(m_recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // With exceptions turned off, malformed text parses to a discarded value, which the
    // is_object() test below rejects.
    const Json json = Json::parse(file.read(64 * 1024).toStdString(), nullptr, false);
    if (!json.is_object() || !json.contains("previous") || !json.contains("written"))
        return std::nullopt;
    const auto previous = ProxySettings::fromJson(json["previous"]);
    const auto written = ProxySettings::fromJson(json["written"]);
    if (!previous || !written)
        return std::nullopt;
    return Record{*previous, *written};
}

bool DesktopProxyPlugin::saveRecord(const Record &record) const {
    const Json json{{"previous", record.previous.toJson()}, {"written", record.written.toJson()}};
    return writeFileWhole(m_recordPath, QByteArray::fromStdString(json.dump(2))).isEmpty();
}

bool DesktopProxyPlugin::start(qint64 port, const QStringList &bypassDomain) {
    // Ports 1 to 65535 pass; 0 and 65536 are refused before the settings or the record are
    // touched.
    if (port <= 0 || port > 65535)
        return false;
    const std::optional<ProxySettings> current = m_store->read();
    if (!current)
        return false;
    const ProxySettings wanted = settingsFor(port, bypassDomain);
    // A start over the client's own settings keeps what the user had before the first one.
    const std::optional<Record> earlier = loadRecord();
    // Say the user had "none" and a first start wrote port 7890. A second start with 7891 finds
    // the desktop equal to the record's 7890 settings, so it keeps "none" as previous; taking the
    // current settings would make stop() restore port 7890.
    const ProxySettings previous = earlier && earlier->written == *current ? earlier->previous : *current;
    // The record comes first: a run that ends between the two writes can still be mended.
    if (!saveRecord(Record{previous, wanted}))
        return false;
    return m_store->write(wanted);
}

bool DesktopProxyPlugin::stop() {
    const std::optional<Record> record = loadRecord();
    // No usable record means there is nothing to undo, which counts as success; a second stop in a
    // row ends here.
    if (!record)
        return true;
    const std::optional<ProxySettings> current = m_store->read();
    if (!current)
        return false;
    bool ok = true;
    // Compares all fields, including the order of the ignored hosts, so a single changed port is
    // enough to leave the desktop alone.
    if (*current == record->written)
        ok = m_store->write(record->previous);
    else
        commonPrint().log(QStringLiteral("system proxy: changed since the client set it, left as it is"));
    // The record goes once the old settings are back or the user's own were left in place. A
    // failed write keeps it, so a later stop can try again.
    if (ok)
        QFile::remove(m_recordPath);
    return ok;
}

QCoro::Task<std::optional<bool>> DesktopProxyPlugin::startProxy(qint64 port, QStringList bypassDomain) {
    co_return start(port, bypassDomain);
}

QCoro::Task<std::optional<bool>> DesktopProxyPlugin::stopProxy() {
    co_return stop();
}

} // namespace ravik
