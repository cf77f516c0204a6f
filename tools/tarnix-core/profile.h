// SPDX-License-Identifier: GPL-3.0-or-later
// The profile model: YAML read into ordered JSON (the document's own key order), and the checked
// runtime form of a profile (nodes, groups, rules, hosts, providers, live settings).
#pragma once

#include "common.h"
#include "log.h"

#include <QHash>
#include <QHostAddress>
#include <QIODevice>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>

namespace ravik::tarnix {

// A YAML document as JSON, or the text of what is wrong with it.
struct YamlResult {
    Json value;
    QString error;
};

// Larger files are refused: the whole document is held in memory, and getConfig must still fit
// its answer (the document as compact JSON, about as long as its YAML) on one link line.
inline constexpr qint64 kMaxProfileBytes = 8 * 1024 * 1024;

// All of a device's bytes, or std::nullopt when there are more than limit.
[[nodiscard]] std::optional<QByteArray> readLimited(QIODevice &device, qint64 limit);

// Reading stops with an error as soon as *cancel turns true (a core that is shutting down).
[[nodiscard]] YamlResult parseYaml(const QByteArray &text, const std::atomic_bool *cancel = nullptr);
[[nodiscard]] YamlResult readYamlFile(const QString &path, const std::atomic_bool *cancel = nullptr);

// One outbound node as the profile or a provider lists it.
struct ProxyNode {
    QString name;
    QString type; // the profile's type text, lower case
    QString server;
    quint16 port = 0;
    QString username;
    QString password;
    bool tls = false;
    bool skipCertVerify = false;
    QString sni;
    QString provider; // the provider that supplied it; empty for the profile's own nodes

    // The node types this core can carry traffic through.
    [[nodiscard]] bool isSpoken() const { return type == u"http" || type == u"socks5"; }
};

enum class GroupKind { Selector, UrlTest, Fallback, LoadBalance, Relay };

[[nodiscard]] QString groupKindText(GroupKind kind); // "Selector", "URLTest", ...

struct GroupEntry {
    QString name;
    GroupKind kind = GroupKind::Selector;
    QStringList proxies;
    QStringList use; // provider names
    bool includeAll = false;
    QRegularExpression filter; // empty pattern: every provider node
    QString url;
    int interval = 0; // seconds between health checks; 0: only after each set-up
    bool hidden = false;
    QString icon;
};

enum class RuleKind { Domain, DomainSuffix, DomainKeyword, IpCidr, SrcIpCidr, DstPort, SrcPort, Match };

struct PortRange {
    quint16 first = 0;
    quint16 last = 0;
};

struct RuleEntry {
    RuleKind kind = RuleKind::Match;
    QString type;    // as written: "DOMAIN-SUFFIX", ...
    QString payload; // as written (domains lower case)
    QString target;
    bool noResolve = false;
    bool src = false;
    QPair<QHostAddress, int> subnet;
    QList<PortRange> ports;
};

// The profile's "hosts": exact names, "*.x" (one label below x), "+.x" (x and every name below),
// ".x" (every name below x). A value is an address or another name to resolve instead.
class HostsMap {
public:
    void insert(const QString &pattern, const QStringList &values);
    [[nodiscard]] std::optional<QStringList> lookup(const QString &host) const;
    [[nodiscard]] bool isEmpty() const { return m_exact.isEmpty() && m_wildcards.isEmpty(); }

private:
    QHash<QString, QStringList> m_exact;
    QList<QPair<QString, QStringList>> m_wildcards;
};

struct ProviderEntry {
    QString name;
    QString type; // "http", "file" or "inline"
    QString url;
    QString path; // as written; resolved against the home directory when loaded
    int interval = 0;
    Json payload; // the node list of an inline provider
};

struct CoreProfile {
    QString mode = QStringLiteral("rule");
    int mixedPort = 0;
    bool allowLan = false;
    LogLevel logLevel = LogLevel::Info;
    QString globalUa;
    QList<ProxyNode> proxies;
    QList<GroupEntry> groups;
    QList<RuleEntry> rules;
    QStringList skippedRules; // rules of a type this core does not evaluate, as written
    HostsMap hosts;
    QList<ProviderEntry> providers;
};

// Checks the document and builds the profile; returns the error text, empty when valid.
[[nodiscard]] QString readProfile(const Json &root, CoreProfile *out);

// One node from its mapping; std::nullopt with *error set when the mapping is not a node.
[[nodiscard]] std::optional<ProxyNode> readProxyNode(const Json &value, QString *error);

[[nodiscard]] QString nodeTypeText(const QString &type); // "http" -> "Http", "ss" -> "Shadowsocks"

} // namespace ravik::tarnix
