// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers.h"

#include "paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace ravik::tarnix {

namespace {

// "upload=1; download=2; total=3; expire=4" in the form the client reads.
Json subscriptionFromHeader(const QByteArray &header) {
    // Starting from zeros means a header that names just some fields still yields all four, and
    // JSON null comes back when no known key had a number. "upload=5; total=100" gives Upload 5,
    // Download 0, Total 100, Expire 0.
    Json info = {{"Upload", 0}, {"Download", 0}, {"Total", 0}, {"Expire", 0}};
    bool any = false;
    for (const QByteArray &piece : header.split(';')) {
        const qsizetype equals = piece.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = piece.left(equals).trimmed().toLower();
        bool ok = false;
        // Reading a double accepts forms such as "1.5e3", which becomes 1500; the cast drops a
        // fraction. An empty value, as in "expire=", does not parse and leaves its field at 0.
        const qint64 value = qint64(piece.mid(equals + 1).trimmed().toDouble(&ok));
        if (!ok)
            continue;
        const char *field = key == "upload"     ? "Upload"
                            : key == "download" ? "Download"
                            : key == "total"    ? "Total"
                            : key == "expire"   ? "Expire"
                                                : nullptr;
        if (field) {
            info[field] = value;
            any = true;
        }
    }
    return any ? info : Json(nullptr);
}

} // namespace

ProviderStore::ProviderStore(Logger &log, QObject *parent)
    : QObject(parent)
    , m_log(log) {
    // Set explicitly so that downloads ignore the application-wide Qt proxy setting.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

// Linear search; with duplicate names the first entry wins and the later ones cannot be reached by
// name.
qsizetype ProviderStore::indexOf(const QString &name) const {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].settings.name == name)
            return i;
    }
    return -1;
}

// An unknown name and a provider with nothing loaded both give an empty list; contains() tells
// them apart.
QList<ProxyNode> ProviderStore::nodes(const QString &name) const {
    const qsizetype index = indexOf(name);
    return index < 0 ? QList<ProxyNode>() : m_entries[index].nodes;
}

// Drops the old set, stores all new entries, then loads them. Inline and file providers have their
// nodes when this returns; an http provider may start from its cached file and get newer nodes
// once its download finishes.
void ProviderStore::load(const QList<ProviderEntry> &settingsList, const QString &home,
                         const QString &userAgent) {
    for (Entry &entry : m_entries) {
        if (entry.reply) {
            // Must come before abort(), which makes the reply emit finished; the handler would
            // otherwise run while the old entries are being torn down.
            entry.reply->disconnect(this);
            entry.reply->abort();
            entry.reply->deleteLater();
        }
    }
    m_entries.clear();
    for (const ProviderEntry &settings : settingsList) {
        Entry entry;
        entry.settings = settings;
        QString wanted = settings.path;
        // The default file name is derived from the address, so the same address finds its cache
        // again on the next load, while a changed address does not pick up the old one's nodes.
        if (wanted.isEmpty() && settings.type == u"http")
            wanted = u"proxy_providers/"_s +
                     QString::fromLatin1(
                         QCryptographicHash::hash(settings.url.toUtf8(), QCryptographicHash::Md5).toHex());
        if (!wanted.isEmpty()) {
            QString error;
            entry.path = pathInsideHome(home, wanted, &error);
            // The entry is kept without a path: it still shows up in the JSON, but a file or http
            // provider then reads nothing and starts no download.
            if (entry.path.isEmpty())
                m_log.error(u"Provider %1: %2"_s.arg(settings.name, error));
        }
        m_entries.append(entry);
    }
    // A second pass, because appending can move the entries in memory; the references taken here
    // stay valid since nothing in this loop adds any.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        Entry &entry = m_entries[i];
        const QString &type = entry.settings.type;
        if (type == u"inline") {
            QString error;
            for (const Json &item : entry.settings.payload) {
                if (auto node = readProxyNode(item, &error)) {
                    node->provider = entry.settings.name;
                    entry.nodes.append(*node);
                }
            }
            entry.updatedAt = QDateTime::currentDateTimeUtc();
            announce(entry.settings.name);
        } else if (type == u"file") {
            if (loadFromFile(entry))
                announce(entry.settings.name);
        } else if (type == u"http") {
            const QFileInfo cached(entry.path);
            // The isFile() test comes first so that a missing cache is not logged as a read error.
            // A cache that cannot be read or parsed counts as none and leads to a download.
            const bool haveCache = !entry.path.isEmpty() && cached.isFile() && loadFromFile(entry);
            if (haveCache)
                announce(entry.settings.name);
            const qint64 age = haveCache ? cached.lastModified().secsTo(QDateTime::currentDateTime()) : 0;
            // With an interval of 3600, a cache 4000 seconds old is announced and then downloaded
            // again, so loaded can fire twice for one load. With interval 0 a usable cache is kept
            // whatever its age.
            if (!entry.path.isEmpty() &&
                (!haveCache || (entry.settings.interval > 0 && age >= entry.settings.interval)))
                download(i, userAgent);
        }
    }
}

// entry.nodes is assigned at the very end, so content that is refused leaves the earlier nodes in
// place. An empty "proxies" list is accepted and gives a provider without nodes.
bool ProviderStore::readNodes(Entry &entry, const QByteArray &text) {
    const YamlResult yaml = parseYaml(text);
    if (!yaml.error.isEmpty() || !yaml.value.is_object() || !yaml.value.contains("proxies") ||
        !yaml.value["proxies"].is_array()) {
        m_log.error(u"Provider %1: the content is no list of nodes"_s.arg(entry.settings.name));
        return false;
    }
    QList<ProxyNode> nodes;
    int skipped = 0;
    QString error;
    for (const Json &item : yaml.value["proxies"]) {
        auto node = readProxyNode(item, &error);
        if (!node) {
            ++skipped;
            continue;
        }
        node->provider = entry.settings.name;
        nodes.append(*node);
    }
    if (skipped > 0)
        m_log.warning(
            u"Provider %1: %2 entries are no valid nodes and were left out"_s.arg(entry.settings.name)
                .arg(skipped));
    entry.nodes = nodes;
    return true;
}

bool ProviderStore::loadFromFile(Entry &entry) {
    if (entry.path.isEmpty())
        return false;
    QFile file(entry.path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_log.error(u"Provider %1: cannot read its file"_s.arg(entry.settings.name));
        return false;
    }
    const auto text = readLimited(file, kMaxDownload);
    if (!text) {
        m_log.error(u"Provider %1: its file is too large"_s.arg(entry.settings.name));
        return false;
    }
    if (!readNodes(entry, *text))
        return false;
    // The file's own time rather than the present, so "update-at" shows the age of the content.
    entry.updatedAt = QFileInfo(file).lastModified().toUTC();
    return true;
}

// Starts the request and returns; the finished handler does the rest. The entry must have a path,
// which load() checks beforehand, because the handler writes the body there.
void ProviderStore::download(qsizetype index, const QString &userAgent) {
    Entry &entry = m_entries[index];
    const QUrl url(entry.settings.url);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https")) {
        m_log.error(u"Provider %1: only http and https addresses are downloaded"_s.arg(entry.settings.name));
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    // Milliseconds without any data moving, not a limit on the whole download: a slow but steady
    // transfer may take longer.
    request.setTransferTimeout(30'000);
    QNetworkReply *reply = m_network.get(request);
    entry.reply = reply;
    // The handlers capture the name by value and look the entry up again, since load() may have
    // replaced the list by the time they run.
    const QString name = entry.settings.name;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply, name](qint64 received, qint64) {
        // Ends an oversized transfer while it is still running; abort() makes the reply finish
        // with an error, so the nodes stay as they were. A body of exactly kMaxDownload bytes
        // passes.
        if (received > kMaxDownload) {
            m_log.error(u"Provider %1: the download is larger than %2 bytes"_s.arg(name).arg(kMaxDownload));
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, name] {
        reply->deleteLater();
        const qsizetype at = indexOf(name);
        // The name alone is not enough: a newer set may hold a provider of the same name with its
        // own reply.
        if (at < 0 || m_entries[at].reply != reply)
            return;
        Entry &current = m_entries[at];
        // Cleared ahead of the exits below, so "isUpdating" turns false after a failure as well.
        current.reply = nullptr;
        // Error texts of the network layer carry the address, which is a secret: only the code.
        if (reply->error() != QNetworkReply::NoError) {
            m_log.error(
                u"Provider %1: the download failed (network error %2)"_s.arg(name).arg(int(reply->error())));
            return;
        }
        const auto limited = readLimited(*reply, kMaxDownload);
        if (!limited) {
            m_log.error(u"Provider %1: the download is larger than %2 bytes"_s.arg(name).arg(kMaxDownload));
            return;
        }
        const QByteArray &body = *limited;
        // Parsed before it is saved, so a body that is no node list, such as an error page, does
        // not overwrite a good cache.
        if (!readNodes(current, body))
            return;
        const QByteArray info = reply->rawHeader("subscription-userinfo");
        if (!info.isEmpty())
            current.subscription = subscriptionFromHeader(info);
        QDir().mkpath(QFileInfo(current.path).absolutePath());
        // QSaveFile replaces the target only on commit(), so a failed write keeps the previous
        // cache. The new nodes are used and announced even then.
        QSaveFile file(current.path);
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
            m_log.error(u"Provider %1: cannot write its file"_s.arg(name));
        current.updatedAt = QDateTime::currentDateTimeUtc();
        announce(name);
    });
}

void ProviderStore::announce(const QString &name) {
    // After the reply to the request that caused the load has gone out.
    QTimer::singleShot(0, this, [this, name] {
        // The set may have been replaced before the timer fired.
        if (contains(name))
            Q_EMIT loaded(name);
    });
}

Json ProviderStore::entryJson(const Entry &entry) const {
    Json out = Json::object();
    out["name"] = utf8(entry.settings.name);
    out["type"] = "Proxy";
    out["path"] = entry.path.isEmpty() ? Json(nullptr) : Json(utf8(entry.path));
    out["count"] = entry.nodes.size();
    out["subscription-info"] = entry.subscription.is_object() ? entry.subscription : Json(nullptr);
    out["isUpdating"] = !entry.reply.isNull();
    const QString &type = entry.settings.type;
    out["vehicle-type"] = type == u"http" ? "HTTP" : type == u"file" ? "File" : "Inline";
    // A provider that has not loaded anything yet reports 1970-01-01 instead of an empty time.
    const QDateTime at =
        entry.updatedAt.isValid() ? entry.updatedAt : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    out["update-at"] = utf8(at.toUTC().toString(Qt::ISODateWithMs));
    return out;
}

Json ProviderStore::toJson(const QString &name) const {
    const qsizetype index = indexOf(name);
    return index < 0 ? Json(nullptr) : entryJson(m_entries[index]);
}

Json ProviderStore::allJson() const {
    Json out = Json::array();
    for (const Entry &entry : m_entries)
        out.push_back(entryJson(entry));
    return out;
}

} // namespace ravik::tarnix
