// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/proxy/system_proxy.h"

#include "foundation/print.h"
#include "foundation/safe_file.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gio/gio.h>
#include <unistd.h>

namespace ravik {

using Json = nlohmann::ordered_json;

namespace {

// Points the desktop's proxy settings at the client's local port and later puts back what the user
// had. makeDesktopProxyStore picks a store for the running desktop: GSettings, KDE's configuration
// tools, or one that only reports that it cannot help. DesktopProxyPlugin works through that store
// and keeps a record of the settings before and after its change, in memory and on disk, so that
// stop can restore them even in a later run. Starting and stopping run as tasks on a single worker
// thread, because the stores block on tools and on the disk, and because the two share the record.
constexpr const char *schemaId = "org.gnome.system.proxy";
constexpr const char *loopbackHost = "127.0.0.1";

// A missing key and a value of another type both give an empty string, so a damaged record does
// not raise a JSON exception here.
QString textOf(const Json &json, const char *key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

int portOf(const Json &json, const char *key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_number_integer() ? it->get<int>() : 0;
}

// GSettings returns a newly allocated string that the caller owns, hence the copy into a QString
// before it is freed.
QString readString(GSettings *settings, const char *key) {
    gchar *value = g_settings_get_string(settings, key);
    QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

// Runs one of the desktop's settings tools, bounded in time and in what it may print; its
// output, or none when it did not end well.
std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments) {
    constexpr int toolWaitMs = 5000;
    constexpr qsizetype maxOutput = 64 * 1024;
    QProcess tool;
    // Keeping standard error apart stops a tool's warnings from being read as part of a setting's
    // value.
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    // A tool that tries to read input meets the end of the file at once instead of waiting for the
    // timeout.
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start(program, arguments);
    // This also fails when the program could not be started. A tool that hangs is killed and given
    // one more second to go, so a call holds its thread for about six seconds at worst.
    if (!tool.waitForFinished(toolWaitMs)) {
        tool.kill();
        tool.waitForFinished(1000);
        commonPrint().log(QStringLiteral("system proxy: %1 did not answer").arg(program), LogLevel::warning);
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        commonPrint().log(QStringLiteral("system proxy: %1 failed").arg(program), LogLevel::warning);
        return std::nullopt;
    }
    QByteArray output = tool.readAllStandardOutput();
    // Too long an answer is dropped whole, not cut, since a cut one could pass for a different,
    // shorter setting.
    if (output.size() > maxOutput)
        return std::nullopt;
    return output;
}

// One value of gsettings' text form ("'text'", "8080", "['a', 'b']").
GVariant *parseValue(const QByteArray &text) {
    // With no expected type given, the type is taken from the text, so callers check it before
    // reading the value. Text that does not parse, or that has something left over after the
    // value, gives null; otherwise the caller owns the result and must unref it.
    return g_variant_parse(nullptr, text.constData(), text.constData() + text.size(), nullptr, nullptr);
}

QString textValue(GVariant *value) {
    return value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
               ? QString::fromUtf8(g_variant_get_string(value, nullptr))
               : QString();
}

// "http://host port", KDE's form; also "host:port" and a bare host.
void splitKioProxy(const QString &text, QString *host, int *port) {
    QString rest = text.trimmed();
    if (const qsizetype scheme = rest.indexOf(QStringLiteral("://")); scheme >= 0)
        rest = rest.mid(scheme + 3);
    *port = 0;
    qsizetype cut = rest.lastIndexOf(u' ');
    if (cut < 0) {
        // Without a space the last colon is tried. In "::1" the first and last colon differ and
        // there is no bracket, so nothing is split; "[::1]:8080" starts with a bracket, so its
        // last colon does part the port.
        cut = rest.lastIndexOf(u':');
        if (cut >= 0 && rest.indexOf(u':') != cut && !rest.startsWith(u'['))
            cut = -1; // a bare IPv6 address
    }
    if (cut >= 0) {
        bool ok = false;
        const int value = rest.mid(cut + 1).trimmed().toInt(&ok);
        // Only a real number is cut off. For "[::1]" the text after the last colon is "1]", which
        // is no number, so the address stays whole and just loses its brackets below.
        if (ok) {
            *port = value;
            rest = rest.left(cut);
        }
    }
    rest = rest.trimmed();
    if (rest.endsWith(u'/'))
        rest.chop(1);
    if (rest.startsWith(u'[') && rest.endsWith(u']'))
        rest = rest.mid(1, rest.size() - 2);
    *host = rest;
}

QString joinKioProxy(const char *scheme, const QString &host, int port) {
    if (host.isEmpty())
        return {};
    const QString shown = host.contains(u':') ? u'[' + host + u']' : host;
    return QLatin1String(scheme) + QStringLiteral("://") + shown + u' ' + QString::number(port);
}

// kioslaverc's "ProxyType" and the gsettings modes.
QString modeOfKioType(const QString &type) {
    if (type.isEmpty() || type == u"0")
        return QStringLiteral("none");
    if (type == u"1")
        return QStringLiteral("manual");
    if (type == u"2")
        return QStringLiteral("auto");
    // A type without a counterpart among the modes is carried along as text, so that restoring it
    // loses nothing: "3" becomes "kde:3", and kioTypeOfMode turns that back into "3".
    return QStringLiteral("kde:") + type;
}

QString kioTypeOfMode(const QString &mode) {
    if (mode == u"manual")
        return QStringLiteral("1");
    if (mode == u"auto")
        return QStringLiteral("2");
    if (mode.startsWith(u"kde:"))
        return mode.mid(4);
    // Covers "none" and also any mode this function does not know, so an unknown one switches the
    // proxy off.
    return QStringLiteral("0");
}

// A desktop whose proxy settings the client cannot reach: says so once, then fails quietly.
class UnsupportedProxyStore : public ProxySettingsStore {
public:
    explicit UnsupportedProxyStore(QString why)
        : m_why(std::move(why)) {}
    std::optional<ProxySettings> read() override {
        if (!m_told) {
            m_told = true;
            commonPrint().log(
                QStringLiteral("system proxy: cannot be set on this desktop (%1); set the proxy "
                               "127.0.0.1 and the mixed port in the desktop's own settings")
                    .arg(m_why),
                LogLevel::warning);
        }
        return std::nullopt;
    }
    // Goes through read for its one-time message. As read returns nothing here, the result is
    // false.
    bool write(const ProxySettings &) override { return read().has_value(); }

private:
    QString m_why;
    bool m_told = false;
};

} // namespace

// The mode and the ignore list are left out on purpose of the comparison: settings that differ
// only in those still count as the same servers, which is how recordFor and stop recognise what
// the client wrote.
bool ProxySettings::sameServers(const ProxySettings &other) const {
    return httpHost == other.httpHost && httpPort == other.httpPort && httpsHost == other.httpsHost &&
           httpsPort == other.httpsPort && socksHost == other.socksHost && socksPort == other.socksPort;
}

std::unique_ptr<ProxySettingsStore> makeDesktopProxyStore() {
    const QString named = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    // The variable can hold several names parted by colons: "ubuntu:GNOME" becomes "ubuntu" and
    // "gnome". The lower-casing means that names in the list below must be lower case to match.
    const QStringList desktops = named.toLower().split(u':', Qt::SkipEmptyParts);
    if (desktops.contains(u"kde")) {
        auto store = std::make_unique<KioProxyStore>(qEnvironmentVariable("KDE_SESSION_VERSION"));
        if (store->available())
            return store;
        return std::make_unique<UnsupportedProxyStore>(
            QStringLiteral("KDE without kwriteconfig5 or kwriteconfig6"));
    }
    static const QStringList gnomeFamily{
        QStringLiteral("gnome"),  QStringLiteral("gnome-classic"),  QStringLiteral("gnome-flashback"),
        QStringLiteral("unity"),  QStringLiteral("x-cinnamon"),     QStringLiteral("cinnamon"),
        QStringLiteral("budgie"), QStringLiteral("budgie-desktop"), QStringLiteral("pantheon"),
        QStringLiteral("mate"),   QStringLiteral("deepin"),         QStringLiteral("ukui")};
    // An unset or empty variable is treated like GNOME. That is harmless where the settings are
    // missing, as the GSettings store looks for the schema before it uses it.
    const bool gnome = desktops.isEmpty() ||
                       std::any_of(desktops.begin(), desktops.end(),
                                   [](const QString &desktop) { return gnomeFamily.contains(desktop); });
    if (gnome)
        return std::make_unique<GSettingsProxyStore>();
    return std::make_unique<UnsupportedProxyStore>(named);
}

// The key names must stay the same as in fromJson, which reads records that an earlier run may
// have written.
Json ProxySettings::toJson() const {
    Json hosts = Json::array();
    for (const QString &host : ignoreHosts)
        hosts.push_back(host.toStdString());
    return Json{{"mode", mode.toStdString()},           {"ignoreHosts", hosts},
                {"httpHost", httpHost.toStdString()},   {"httpPort", httpPort},
                {"httpsHost", httpsHost.toStdString()}, {"httpsPort", httpsPort},
                {"socksHost", socksHost.toStdString()}, {"socksPort", socksPort}};
}

std::optional<ProxySettings> ProxySettings::fromJson(const Json &json) {
    // Only a value that is no object is refused. Missing or mistyped fields fall back to an empty
    // string, 0 or an empty list, and entries of the ignore list that are not strings are skipped.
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

// Each pointer is an owned reference to one child of the proxy settings. They stay null until open
// succeeds, and the destructor releases those that were set.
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
    // Set before the lookup, so that a failure is remembered too: later calls return false from
    // the check above without looking again or repeating the warning.
    m_opened = true;
    // GSettings aborts on a schema it does not know: ask the schema source first.
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    // TRUE makes the lookup go on into the parent sources, so a schema installed system-wide is
    // found as well. The default source itself is null when no schemas are installed.
    GSettingsSchema *schema = source ? g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr;
    if (!schema) {
        commonPrint().log(QStringLiteral("system proxy: the desktop has no proxy settings (%1)")
                              .arg(QLatin1String(schemaId)),
                          LogLevel::warning);
        return false;
    }
    // The schema was only needed to prove that it exists; g_settings_new looks it up by name
    // again.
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

GSettingsProxyStore::~GSettingsProxyStore() {
    for (GSettings *child : {m_children->http, m_children->https, m_children->socks})
        if (child)
            g_object_unref(child);
    if (m_proxy)
        g_object_unref(static_cast<GSettings *>(m_proxy));
}

// Reads through this process's own GSettings objects. readConfirmed asks the desktop's tool in a
// separate process instead, and stop relies on that answer to tell whether the user changed
// something.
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

std::optional<ProxySettings> GSettingsProxyStore::readConfirmed() {
    if (!open())
        return std::nullopt;
    const std::optional<QByteArray> output =
        runTool(QStringLiteral("gsettings"), {QStringLiteral("list-recursively"), QLatin1String(schemaId)});
    if (!output)
        return std::nullopt;
    ProxySettings settings;
    // Counts the values found: the mode, the ignore list, and a host and a port for each of three
    // children, 2 + 3 * 2 = 8. A line that is missing or does not parse leaves the count short,
    // and the whole answer is then refused.
    int seen = 0;
    for (const QByteArray &line : output->split('\n')) {
        // "<schema> <key> <value>"
        const qsizetype first = line.indexOf(' ');
        // Only the first two spaces part the line, since a value such as "['a', 'b']" has spaces
        // of its own. In "org.gnome.system.proxy.http port 8080" they are at 27 and 32, which
        // leaves "8080" as the value.
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        if (second < 0)
            continue;
        const QByteArray schema = line.left(first);
        const QByteArray key = line.mid(first + 1, second - first - 1);
        GVariant *value = parseValue(line.mid(second + 1));
        if (!value)
            continue;
        const auto child = [&](const char *name, QString *host, int *port) {
            // The full name has to match, so for any line at most one of the three calls below
            // takes the value. Keys other than host and port are passed over and not counted.
            if (schema != QByteArray(schemaId) + '.' + name)
                return;
            if (key == "host") {
                *host = textValue(value);
                ++seen;
            } else if (key == "port" && g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
                *port = g_variant_get_int32(value);
                ++seen;
            }
        };
        if (schema == schemaId && key == "mode") {
            settings.mode = textValue(value);
            ++seen;
        } else if (schema == schemaId && key == "ignore-hosts" &&
                   g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
            gsize count = 0;
            // The array is newly allocated but its strings still belong to the value. Hence g_free
            // for the array alone, and copies of the strings before the value is unreferenced
            // below.
            const gchar **hosts = g_variant_get_strv(value, &count);
            for (gsize i = 0; i < count; ++i)
                settings.ignoreHosts.append(QString::fromUtf8(hosts[i]));
            g_free(hosts);
            ++seen;
        } else {
            child("http", &settings.httpHost, &settings.httpPort);
            child("https", &settings.httpsHost, &settings.httpsPort);
            child("socks", &settings.socksHost, &settings.socksPort);
        }
        g_variant_unref(value);
    }
    // Every key the client writes, or the answer is not one to go by.
    if (seen != 8)
        return std::nullopt;
    return settings;
}

bool GSettingsProxyStore::write(const ProxySettings &settings) {
    if (!open())
        return false;
    auto *proxy = static_cast<GSettings *>(m_proxy);
    // Owns the UTF-8 bytes that the pointer array below refers to, so it has to live until the
    // setter has been called.
    QList<QByteArray> hostBytes;
    for (const QString &host : settings.ignoreHosts)
        hostBytes.append(host.toUtf8());
    std::vector<const gchar *> hosts;
    for (const QByteArray &host : hostBytes)
        hosts.push_back(host.constData());
    // GLib finds the end of a string array by its null pointer; with no hosts at all the array
    // holds just that.
    hosts.push_back(nullptr);

    bool ok = true;
    GSettings *all[] = {proxy, m_children->http, m_children->https, m_children->socks};
    // Each object's keys change together, and the mode last, so a reader never sees the mode
    // pointing at half-written hosts.
    for (GSettings *object : all)
        g_settings_delay(object);
    // A setter returns false when its key is not writable. The results are gathered with &=, which
    // does not short-circuit, so one locked key does not keep the others from being set.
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
    // The ignore list sits in the same object as the mode, so the two take effect together here,
    // after the servers.
    g_settings_apply(proxy);
    // Applied changes are still written in the background; this waits until they have been handed
    // over, so that a process ending right after does not lose them.
    g_settings_sync();
    return ok;
}

KioProxyStore::KioProxyStore(const QString &version) {
    // The session's own version is tried first, and anything but "5" is taken as 6. The other
    // version is the fallback.
    const QStringList versions = version == u"5" ? QStringList{QStringLiteral("5"), QStringLiteral("6")}
                                                 : QStringList{QStringLiteral("6"), QStringLiteral("5")};
    for (const QString &v : versions) {
        const QString write = QStandardPaths::findExecutable(QStringLiteral("kwriteconfig") + v);
        const QString read = QStandardPaths::findExecutable(QStringLiteral("kreadconfig") + v);
        // Both tools must come from the same version, so a lone reader or writer is passed over.
        // If no pair is found, both paths keep their initial values.
        if (!write.isEmpty() && !read.isEmpty()) {
            m_writeTool = write;
            m_readTool = read;
            return;
        }
    }
}

namespace {

QStringList kioArguments(const char *key) {
    return {QStringLiteral("--file"),         QStringLiteral("kioslaverc"), QStringLiteral("--group"),
            QStringLiteral("Proxy Settings"), QStringLiteral("--key"),      QLatin1String(key)};
}

// KIO reads its proxy settings again on this signal (what the desktop's own settings send).
void announceKioChange() {
    // One error variable serves the whole sequence. GLib requires it to be null on entry, so the
    // flush is skipped once emitting the signal has failed.
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus) {
        // No destination is given, so the signal is broadcast to whoever listens. Emitting only
        // queues it; the flush sends it before the connection is let go.
        g_dbus_connection_emit_signal(bus, nullptr, "/KIO/Scheduler", "org.kde.KIO.Scheduler",
                                      "reparseSlaveConfiguration", g_variant_new("(s)", ""), &error);
        if (!error)
            g_dbus_connection_flush_sync(bus, nullptr, &error);
        g_object_unref(bus);
    }
    if (error) {
        commonPrint().log(QStringLiteral("system proxy: KIO was not told of the change: ") +
                              QString::fromUtf8(error->message),
                          LogLevel::warning);
        g_error_free(error);
    }
}

} // namespace

std::optional<ProxySettings> KioProxyStore::read() {
    if (!available())
        return std::nullopt;
    const auto value = [this](const char *key) -> std::optional<QString> {
        const std::optional<QByteArray> output = runTool(m_readTool, kioArguments(key));
        if (!output)
            return std::nullopt;
        // Trimming removes the line end that the tool prints. An empty answer is still a value and
        // differs from none, which means that the tool failed.
        return QString::fromUtf8(*output).trimmed();
    };
    const std::optional<QString> type = value("ProxyType");
    const std::optional<QString> http = value("httpProxy");
    const std::optional<QString> https = value("httpsProxy");
    const std::optional<QString> socks = value("socksProxy");
    const std::optional<QString> noProxy = value("NoProxyFor");
    // One failed tool run spoils the whole reading: a partial one could be recorded as the user's
    // settings and later be restored with proxies missing.
    if (!type || !http || !https || !socks || !noProxy)
        return std::nullopt;
    ProxySettings settings;
    settings.mode = modeOfKioType(*type);
    for (const QString &host : noProxy->split(u',', Qt::SkipEmptyParts))
        if (!host.trimmed().isEmpty())
            settings.ignoreHosts.append(host.trimmed());
    splitKioProxy(*http, &settings.httpHost, &settings.httpPort);
    splitKioProxy(*https, &settings.httpsHost, &settings.httpsPort);
    splitKioProxy(*socks, &settings.socksHost, &settings.socksPort);
    return settings;
}

bool KioProxyStore::write(const ProxySettings &settings) {
    if (!available())
        return false;
    // Appends the value as the last argument after the file, group and key, and reports only
    // whether the tool ended well.
    const auto set = [this](const char *key, const QString &value) {
        return runTool(m_writeTool, kioArguments(key) << value).has_value();
    };
    bool ok = true;
    ok &= set("NoProxyFor", settings.ignoreHosts.join(u','));
    ok &= set("httpProxy", joinKioProxy("http", settings.httpHost, settings.httpPort));
    // The scheme tells how the proxy itself is spoken to, not which traffic uses it, so the HTTPS
    // entry carries http as well.
    ok &= set("httpsProxy", joinKioProxy("http", settings.httpsHost, settings.httpsPort));
    ok &= set("socksProxy", joinKioProxy("socks", settings.socksHost, settings.socksPort));
    // The type last, so a reader never sees it pointing at half-written proxies.
    ok &= set("ProxyType", kioTypeOfMode(settings.mode));
    // Sent even when a value could not be written, so that running KDE programs follow whatever is
    // in the file now.
    announceKioChange();
    return ok;
}

DesktopProxyPlugin::DesktopProxyPlugin(std::unique_ptr<ProxySettingsStore> store, QString recordPath)
    : m_store(std::move(store))
    , m_recordPath(std::move(recordPath))
    , m_worker(std::make_unique<QThreadPool>()) {
    // A single thread makes starts and stops run one after the other in the order asked, so
    // m_record and the store need no lock.
    m_worker->setMaxThreadCount(1);
    m_worker->setObjectName(QStringLiteral("system proxy"));
}

DesktopProxyPlugin::~DesktopProxyPlugin() {
    // Queued tasks use this object through their captured pointer, so they must be finished before
    // its members are destroyed.
    m_worker->waitForDone();
}

ProxySettings DesktopProxyPlugin::settingsFor(qint64 port, const QStringList &bypassDomain) {
    const QString host = QLatin1String(loopbackHost);
    // The narrowing loses nothing for a port that recordFor has let through, as it accepts only 1
    // to 65535 before calling this.
    const int p = int(port);
    return ProxySettings{QStringLiteral("manual"), bypassDomain, host, p, host, p, host, p};
}

std::optional<DesktopProxyPlugin::Record> DesktopProxyPlugin::loadRecord() const {
    QFile file(m_recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The last argument turns parse exceptions off: broken or cut text gives a discarded value,
    // which is no object and is refused by the next check. That check also has to come before the
    // lookups, since reading a missing key of a const object is undefined.
    const Json json = Json::parse(file.read(64 * 1024).toStdString(), nullptr, false);
    if (!json.is_object() || !json.contains("previous") || !json.contains("written"))
        return std::nullopt;
    const auto previous = ProxySettings::fromJson(json["previous"]);
    const auto written = ProxySettings::fromJson(json["written"]);
    if (!previous || !written)
        return std::nullopt;
    return Record{*previous, *written};
}

FileWrite DesktopProxyPlugin::saveRecord(const Record &record) const {
    const Json json{{"previous", record.previous.toJson()}, {"written", record.written.toJson()}};
    // Beside the preferences, in the data folder; never the folders the data folder is in.
    return writeFileChecked(m_recordPath, QByteArray::fromStdString(json.dump(2)), FileAccess::ownerOnly,
                            FileSync::synced, QFileInfo(m_recordPath).absolutePath());
}

std::optional<DesktopProxyPlugin::Record> DesktopProxyPlugin::recordFor(qint64 port,
                                                                        const QStringList &bypassDomain) {
    if (port <= 0 || port > 65535)
        return std::nullopt;
    // Without a view of the current settings there would be nothing to restore later, so no record
    // is made and start changes nothing.
    const std::optional<ProxySettings> current = readTrusted();
    if (!current)
        return std::nullopt;
    const ProxySettings wanted = settingsFor(port, bypassDomain);
    // A start over the client's own settings keeps what the user had before the first one.
    const std::optional<Record> earlier = m_record ? m_record : loadRecord();
    // With the proxy off at first, a start on 7890 records "off" as previous. A second start on
    // 7891 finds the servers written for 7890 and keeps "off", not the client's own 7890. If the
    // servers differ from the last written ones, someone else has set them, and they become the
    // new previous settings.
    const ProxySettings previous =
        earlier && earlier->written.sameServers(*current) ? earlier->previous : *current;
    return Record{previous, wanted};
}

// The record comes first: a run that ends between the two writes can still be mended. This run's
// stop reads the one it keeps in memory, so a record the disk did not take (full, read-only)
// stops nothing: only the mending after a crash is lost, and the log says so.
bool DesktopProxyPlugin::start(qint64 port, const QStringList &bypassDomain) {
    // recordFor still sees the earlier m_record while it runs, as the assignment happens only
    // after it returns.
    m_record = recordFor(port, bypassDomain);
    if (!m_record)
        return false;
    const FileWrite saved = saveRecord(*m_record);
    if (!saved.ok())
        commonPrint().log(QStringLiteral("system proxy: what it replaces could not be recorded in %1 (%2); "
                                         "it is put back on disconnect and quit, not after a crash")
                              .arg(m_recordPath, saved.error),
                          LogLevel::warning);
    // The record stays in place when this fails, since some of the values may have been written
    // and stop can still undo them.
    const bool written = m_store->write(m_record->written);
    commonPrint().log(
        written ? QStringLiteral("system proxy: pointed at %1:%2").arg(QLatin1String(loopbackHost)).arg(port)
                : QStringLiteral("system proxy: could not be pointed at port %1").arg(port),
        written ? LogLevel::info : LogLevel::warning);
    return written;
}

// Prefers the confirmed view and falls back to the store's ordinary reading, so a start is still
// possible where the confirmation cannot be had.
std::optional<ProxySettings> DesktopProxyPlugin::readTrusted() {
    std::optional<ProxySettings> settings = m_store->readConfirmed();
    return settings ? settings : m_store->read();
}

bool DesktopProxyPlugin::stop() {
    // The record in memory goes first; the one on disk serves a run that has not started the proxy
    // itself, such as the one after a crash. Without either there is nothing to put back, which
    // counts as success.
    const std::optional<Record> record = m_record ? m_record : loadRecord();
    if (!record)
        return true;
    // Only the desktop's own tools are believed on "the user changed it": a view that cannot be
    // confirmed restores.
    const std::optional<ProxySettings> confirmed = m_store->readConfirmed();
    // Neither view can be read, so nothing is written and the record is kept for a later attempt.
    if (!confirmed && !m_store->read())
        return false;
    bool ok = true;
    if (!confirmed || confirmed->sameServers(record->written)) {
        ok = m_store->write(record->previous);
        if (ok)
            commonPrint().log(QStringLiteral("system proxy: put back"));
    } else {
        commonPrint().log(
            QStringLiteral("system proxy: the user pointed it elsewhere (%1:%2) since the client "
                           "set it, left as it is")
                .arg(confirmed->httpHost)
                .arg(confirmed->httpPort));
    }
    // The record is dropped once the settings are restored or found to be the user's own. After a
    // failed write it stays, so that stop can be tried again.
    if (ok) {
        m_record.reset();
        // A record that is already gone is no error, since saving it may have failed at the start.
        // If the file cannot be removed, this is logged but does not change the result.
        if (::unlink(QFile::encodeName(m_recordPath).constData()) != 0 && errno != ENOENT)
            commonPrint().log(QStringLiteral("system proxy: the record %1 could not be removed: %2")
                                  .arg(m_recordPath, QString::fromLocal8Bit(std::strerror(errno))),
                              LogLevel::warning);
    }
    return ok;
}

QCoro::Task<std::optional<bool>> DesktopProxyPlugin::startProxy(qint64 port, QStringList bypassDomain) {
    // The port and the list are copied into the task, which runs on the worker while this
    // coroutine is suspended, so the calling thread does not wait for the tools. The optional
    // returned is always filled: a failure is false, not none.
    QFuture<bool> started =
        QtConcurrent::run(m_worker.get(), [this, port, bypassDomain] { return start(port, bypassDomain); });
    const bool ok = co_await started;
    co_return ok;
}

QCoro::Task<std::optional<bool>> DesktopProxyPlugin::stopProxy() {
    // Shares the one-thread pool with startProxy, so a stop asked for during a start waits for it
    // and then sees the record it made.
    QFuture<bool> stopped = QtConcurrent::run(m_worker.get(), [this] { return stop(); });
    const bool ok = co_await stopped;
    co_return ok;
}

} // namespace ravik
