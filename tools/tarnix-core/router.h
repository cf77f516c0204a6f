// SPDX-License-Identifier: GPL-3.0-or-later
// The routing table: which outbound a connection takes (rules, groups and their current
// choices, the mode), and the "getProxies" view of every group and node.
#pragma once

#include "common.h"
#include "profile.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace ravik::tarnix {

struct Destination {
    QString host;    // domain name, lower case, no trailing dot; empty when only the address is known
    QHostAddress ip; // the address as given, or as resolved for an address rule
    quint16 port = 0;

    [[nodiscard]] QString name() const { return host.isEmpty() ? ip.toString() : host; }
    // "host:port", with an IPv6 address in brackets.
    [[nodiscard]] QString authority() const;
};

struct ConnectionInfo {
    Destination dst;
    QHostAddress srcIp;
    quint16 srcPort = 0;
    bool lookedUp = false;  // an address lookup for dst.host has been made, found or not
    bool fromHosts = false; // the address came from the profile's "hosts"
};

struct Route {
    enum class Kind { Direct, Reject, Node, Refuse };
    Kind kind = Kind::Direct;
    ProxyNode node;     // Node; for Refuse, the node this core cannot speak, when that is the reason
    QStringList chains; // the leaf first, then the groups passed through, the outermost last
    QString reason;     // Refuse: why the connection cannot be carried
    QString rule;
    QString rulePayload;
};

// Changed on the core's thread alone; the mixed port's threads call decide(), lookupHost() and
// hostsCopy(), which read under a shared lock while every change holds it exclusively. Other
// readers run on the core's thread and need no lock.
class Router {
public:
    void reset(const CoreProfile &profile, const QHash<QString, QString> &selected);
    void setMode(const QString &mode) {
        const std::unique_lock lock(m_lock);
        m_mode = mode;
    }
    [[nodiscard]] const QString &mode() const { return m_mode; }
    void setProviderNodes(const QString &provider, const QList<ProxyNode> &nodes);

    // Changes a group's choice; the error text, empty on success.
    [[nodiscard]] QString select(const QString &group, const QString &member);
    // The last measured delay of a node or group (ms; negative: failed); URL tests pick by it.
    void setDelay(const QString &name, int ms) {
        const std::unique_lock lock(m_lock);
        m_delays.insert(name, ms);
    }

    // Follows groups down to one outbound; hashKey spreads load-balance groups.
    [[nodiscard]] Route resolve(const QString &name, const QString &hashKey = {}) const;

    struct Decision {
        bool needsAddress = false; // an address rule wants dst.ip: look it up, then decide again
        int resumeAt = 0;
        Route route;
    };
    // Decides the route of a connection by the mode and, in rule mode, the rules from index from.
    [[nodiscard]] Decision decide(const ConnectionInfo &info, int from = 0) const;
    // The profile's "hosts" entry for a name, and the whole table, from any thread.
    [[nodiscard]] std::optional<QStringList> lookupHost(const QString &host) const {
        const std::shared_lock lock(m_lock);
        return m_hosts.lookup(host);
    }
    [[nodiscard]] HostsMap hostsCopy() const {
        const std::shared_lock lock(m_lock);
        return m_hosts;
    }

    [[nodiscard]] Json proxiesJson() const;
    [[nodiscard]] const HostsMap &hosts() const { return m_hosts; }
    [[nodiscard]] const QList<GroupEntry> &groups() const { return m_groups; }
    [[nodiscard]] QStringList members(const GroupEntry &group) const;

private:
    [[nodiscard]] const GroupEntry *findGroup(const QString &name) const;
    [[nodiscard]] const ProxyNode *findNode(const QString &name) const;
    [[nodiscard]] QString choice(const GroupEntry &group, const QString &hashKey) const;
    [[nodiscard]] Decision decideLocked(const ConnectionInfo &info, int from) const;
    [[nodiscard]] bool ruleMatches(const RuleEntry &rule, const ConnectionInfo &info,
                                   bool *needsAddress) const;

    mutable std::shared_mutex m_lock;
    QString m_mode = QStringLiteral("rule");
    QList<ProxyNode> m_nodes;
    QHash<QString, qsizetype> m_nodeIndex;
    QList<GroupEntry> m_groups;
    QHash<QString, qsizetype> m_groupIndex;
    GroupEntry m_global;
    QList<RuleEntry> m_rules;
    HostsMap m_hosts;
    QStringList m_providerOrder;
    QHash<QString, QList<ProxyNode>> m_providerNodes;
    QHash<QString, ProxyNode> m_providerNodeIndex;
    QHash<QString, QString> m_selected; // Selector groups and GLOBAL
    QHash<QString, QString> m_fixed;    // URLTest and Fallback groups the user pinned
    QHash<QString, int> m_delays;
};

} // namespace ravik::tarnix
