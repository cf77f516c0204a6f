// SPDX-License-Identifier: GPL-3.0-or-later
#include "router.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace ravik::tarnix {

namespace {

QHostAddress plainAddress(const QHostAddress &address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

// Both ends are inclusive, so a single port is a range with first equal to last; an empty list
// matches nothing.
bool inRanges(quint16 port, const QList<PortRange> &ranges) {
    for (const PortRange &range : ranges) {
        if (port >= range.first && port <= range.last)
            return true;
    }
    return false;
}

} // namespace

QString Destination::authority() const {
    if (!host.isEmpty())
        return host + u':' + QString::number(port);
    // Brackets keep the colons of the address apart from the one before the port: "[::1]:443".
    if (ip.protocol() == QAbstractSocket::IPv6Protocol)
        return u'[' + ip.toString() + u"]:"_s + QString::number(port);
    return ip.toString() + u':' + QString::number(port);
}

// Puts a new profile in place under the exclusive lock, so decide() sees either the old state or
// the new one. Provider nodes, pinned members and delays are forgotten; the nodes must be handed
// in again through setProviderNodes(), while the selections come from the caller.
void Router::reset(const CoreProfile &profile, const QHash<QString, QString> &selected) {
    const std::unique_lock lock(m_lock);
    m_mode = profile.mode;
    m_nodes = profile.proxies;
    m_nodeIndex.clear();
    // The index holds positions in m_nodes, so both must be replaced together. With duplicate
    // names the last one is found.
    for (qsizetype i = 0; i < m_nodes.size(); ++i)
        m_nodeIndex.insert(m_nodes[i].name, i);
    m_groups = profile.groups;
    m_groupIndex.clear();
    for (qsizetype i = 0; i < m_groups.size(); ++i)
        m_groupIndex.insert(m_groups[i].name, i);
    m_rules = profile.rules;
    m_hosts = profile.hosts;
    m_providerOrder.clear();
    for (const ProviderEntry &provider : profile.providers)
        m_providerOrder.append(provider.name);
    m_providerNodes.clear();
    m_providerNodeIndex.clear();
    m_selected = selected;
    m_fixed.clear();
    m_delays.clear();
    // GLOBAL is kept outside m_groups and has no stored member list: members() puts it together on
    // each call, so it follows provider nodes as they arrive.
    m_global = GroupEntry();
    m_global.name = u"GLOBAL"_s;
    m_global.kind = GroupKind::Selector;
}

void Router::setProviderNodes(const QString &provider, const QList<ProxyNode> &nodes) {
    const std::unique_lock lock(m_lock);
    m_providerNodes.insert(provider, nodes);
    // Rebuilt from scratch in profile order, so the result does not depend on which provider loads
    // first. For a name listed more than once the profile's own node wins, then the earliest
    // provider.
    m_providerNodeIndex.clear();
    for (const QString &name : m_providerOrder) {
        for (const ProxyNode &node : m_providerNodes.value(name)) {
            if (!m_nodeIndex.contains(node.name) && !m_providerNodeIndex.contains(node.name))
                m_providerNodeIndex.insert(node.name, node);
        }
    }
}

// The pointer leads into this object's own data and must not be kept past a reset(). GLOBAL is
// tested first, so a profile group of that name is not reachable here.
const GroupEntry *Router::findGroup(const QString &name) const {
    if (name == u"GLOBAL")
        return &m_global;
    const auto it = m_groupIndex.find(name);
    return it == m_groupIndex.end() ? nullptr : &m_groups[*it];
}

// The profile's own nodes come before provider nodes. The pointer may dangle once reset() or
// setProviderNodes() has changed the containers.
const ProxyNode *Router::findNode(const QString &name) const {
    if (const auto it = m_nodeIndex.find(name); it != m_nodeIndex.end())
        return &m_nodes[*it];
    if (const auto it = m_providerNodeIndex.find(name); it != m_providerNodeIndex.end())
        return &*it;
    return nullptr;
}

// Builds the list without duplicates, keeping the place where each name first appears. The order
// matters: choice() falls back to the first member.
QStringList Router::members(const GroupEntry &group) const {
    QStringList out;
    QSet<QString> seen;
    const auto add = [&](const QString &name) {
        if (!seen.contains(name)) {
            seen.insert(name);
            out.append(name);
        }
    };
    // Compared by address, so this works for m_global itself and not for a copy of it. The groups
    // come first, which makes the profile's first group the default of GLOBAL, or DIRECT when
    // there are no groups.
    if (&group == &m_global) {
        for (const GroupEntry &member : m_groups)
            add(member.name);
        add(u"DIRECT"_s);
        add(u"REJECT"_s);
        for (const ProxyNode &node : m_nodes)
            add(node.name);
        for (const QString &provider : m_providerOrder) {
            for (const ProxyNode &node : m_providerNodes.value(provider))
                add(node.name);
        }
        return out;
    }
    // Names listed by hand are not put through the filter.
    for (const QString &name : group.proxies)
        add(name);
    const bool filtered = !group.filter.pattern().isEmpty();
    const auto addProvider = [&](const QString &provider) {
        for (const ProxyNode &node : m_providerNodes.value(provider)) {
            // The pattern may match anywhere in the name unless it carries its own anchors.
            if (!filtered || group.filter.match(node.name).hasMatch())
                add(node.name);
        }
    };
    // Takes in the profile's own nodes as well as those of all providers, both subject to the
    // filter. Providers also named in "use" add nothing twice.
    if (group.includeAll) {
        for (const ProxyNode &node : m_nodes) {
            if (!filtered || group.filter.match(node.name).hasMatch())
                add(node.name);
        }
        for (const QString &provider : m_providerOrder)
            addProvider(provider);
    }
    for (const QString &provider : group.use)
        addProvider(provider);
    return out;
}

// Picks one direct member, which may itself be a group; resolve() follows it further. An empty
// text means there is nothing to pick. In m_delays a positive value is a measurement, 0 or no
// entry counts as not measured, and a negative one marks a member as unusable.
QString Router::choice(const GroupEntry &group, const QString &hashKey) const {
    const QStringList all = members(group);
    if (all.isEmpty())
        return {};
    switch (group.kind) {
    case GroupKind::Selector: {
        const QString chosen = m_selected.value(group.name);
        // A selection that is not a member at present stays stored, so it takes effect again once
        // its provider has delivered the node.
        return all.contains(chosen) ? chosen : all.first();
    }
    case GroupKind::UrlTest: {
        const QString fixed = m_fixed.value(group.name);
        // A pinned member wins even over faster ones, as long as it is still in the group.
        if (all.contains(fixed))
            return fixed;
        QString best = all.first();
        int bestDelay = -1;
        for (const QString &name : all) {
            const int delay = m_delays.value(name, 0);
            // Delays of 0, 120 and 80 pick the third member: the unmeasured one is passed over and
            // the lower value wins. On a tie the earlier member stays, and with no measurement at
            // all the first is used.
            if (delay > 0 && (bestDelay < 0 || delay < bestDelay)) {
                best = name;
                bestDelay = delay;
            }
        }
        return best;
    }
    case GroupKind::Fallback: {
        const QString fixed = m_fixed.value(group.name);
        if (all.contains(fixed))
            return fixed;
        for (const QString &name : all) {
            // Unmeasured members count as usable, so -1, 0, 50 picks the second. Order decides
            // here, not speed.
            if (m_delays.value(name, 0) >= 0)
                return name;
        }
        return all.first();
    }
    case GroupKind::LoadBalance: {
        QStringList alive;
        for (const QString &name : all) {
            if (m_delays.value(name, 0) >= 0)
                alive.append(name);
        }
        // With every member marked unusable the whole group is used again, which also keeps the
        // divisor below from being zero.
        if (alive.isEmpty())
            alive = all;
        // The same key gives the same member while the list stays the same: a hash of 7 over three
        // members picks index 1. When a member drops out, other keys may move too.
        return alive[qsizetype(qHash(hashKey) % size_t(alive.size()))];
    }
    case GroupKind::Relay:
        return {};
    }
    return {};
}

// Returns an empty text on success, otherwise the reason for the refusal. Membership is checked
// against the current list, so a provider's node cannot be chosen before it has loaded.
QString Router::select(const QString &groupName, const QString &member) {
    const std::unique_lock lock(m_lock);
    const GroupEntry *group = findGroup(groupName);
    if (!group)
        return u"there is no group named \""_s + groupName + u'"';
    if (!members(*group).contains(member))
        return u"\""_s + member + u"\" is not a member of the group \""_s + groupName + u'"';
    switch (group->kind) {
    case GroupKind::Selector:
        m_selected.insert(groupName, member);
        return {};
    case GroupKind::UrlTest:
    case GroupKind::Fallback:
        // Kept apart from m_selected: this pins a member in a group that otherwise chooses by
        // itself, and choice() honours it ahead of the delays.
        m_fixed.insert(groupName, member);
        return {};
    case GroupKind::LoadBalance:
    case GroupKind::Relay:
        break;
    }
    return u"the group \""_s + groupName + u"\" picks its members by itself"_s;
}

// Follows groups one step at a time until it meets a built-in name, a node or a reason to refuse.
// Built-in names are tested before nodes and nodes before groups, which settles what a shared name
// means. A failure comes back as Refuse with a reason, not as a fallback to DIRECT.
Route Router::resolve(const QString &name, const QString &hashKey) const {
    Route route;
    QStringList path; // outermost first
    QSet<QString> visited;
    QString current = name;
    const auto finish = [&](Route::Kind kind, const QString &leaf) {
        route.kind = kind;
        path.append(leaf);
        // The chain is reported from the leaf outwards: group A choosing group B choosing node n
        // gives n, B, A.
        std::reverse(path.begin(), path.end());
        route.chains = path;
        return route;
    };
    for (;;) {
        if (current == u"DIRECT" || current == u"COMPATIBLE" || current == u"PASS")
            return finish(Route::Kind::Direct, u"DIRECT"_s);
        if (current == u"REJECT" || current == u"REJECT-DROP")
            return finish(Route::Kind::Reject, current);
        if (const ProxyNode *node = findNode(current)) {
            route.node = *node;
            if (node->type == u"direct")
                return finish(Route::Kind::Direct, current);
            if (node->type == u"reject")
                return finish(Route::Kind::Reject, current);
            if (node->isSpoken())
                return finish(Route::Kind::Node, current);
            route.reason = u"the node \""_s + current + u"\" is of type "_s + node->type +
                           u", which this core cannot speak"_s;
            return finish(Route::Kind::Refuse, current);
        }
        const GroupEntry *group = findGroup(current);
        if (!group) {
            route.reason = u"there is no proxy or group named \""_s + current + u'"';
            return finish(Route::Kind::Refuse, current);
        }
        // Ends loops: with A choosing B and B choosing A, the second arrival at A is refused.
        if (visited.contains(current)) {
            route.reason = u"the groups lead back to \""_s + current + u'"';
            return finish(Route::Kind::Refuse, current);
        }
        visited.insert(current);
        if (group->kind == GroupKind::Relay) {
            route.reason = u"the relay group \""_s + current + u"\" cannot be carried by this core"_s;
            return finish(Route::Kind::Refuse, current);
        }
        const QString next = choice(*group, hashKey);
        if (next.isEmpty()) {
            route.reason = u"the group \""_s + current + u"\" has no members"_s;
            return finish(Route::Kind::Refuse, current);
        }
        // Added only once a next step exists, because finish() appends the current name itself; a
        // refused group would otherwise be listed twice.
        path.append(current);
        current = next;
    }
}

// Sets *needsAddress, and returns false, when the answer depends on an address not yet looked up.
// Names are compared as they stand and payload domains are lower case, so the host must be lower
// case too.
bool Router::ruleMatches(const RuleEntry &rule, const ConnectionInfo &info, bool *needsAddress) const {
    const QString &host = info.dst.host;
    switch (rule.kind) {
    case RuleKind::Domain:
        return !host.isEmpty() && host == rule.payload;
    case RuleKind::DomainSuffix:
        return !host.isEmpty() &&
               (host == rule.payload || (host.endsWith(rule.payload) && host.size() > rule.payload.size() &&
                                         host[host.size() - rule.payload.size() - 1] == u'.'));
    case RuleKind::DomainKeyword:
        return !host.isEmpty() && host.contains(rule.payload);
    case RuleKind::IpCidr: {
        if (rule.src)
            return plainAddress(info.srcIp).isInSubnet(rule.subnet);
        if (info.dst.ip.isNull()) {
            // Asked for only when there is a name to look up, the rule allows it and no lookup has
            // been made. lookedUp keeps a failed lookup from being requested again; the rule then
            // simply does not match.
            if (!host.isEmpty() && !rule.noResolve && !info.lookedUp)
                *needsAddress = true;
            return false;
        }
        return plainAddress(info.dst.ip).isInSubnet(rule.subnet);
    }
    case RuleKind::SrcIpCidr:
        return plainAddress(info.srcIp).isInSubnet(rule.subnet);
    case RuleKind::DstPort:
        return inRanges(info.dst.port, rule.ports);
    case RuleKind::SrcPort:
        return inRanges(info.srcPort, rule.ports);
    case RuleKind::Match:
        return true;
    }
    return false;
}

Router::Decision Router::decide(const ConnectionInfo &info, int from) const {
    const std::shared_lock lock(m_lock);
    return decideLocked(info, from);
}

// Expects m_lock to be held by the caller. The direct and global modes ignore the rules and from;
// any other mode text is handled as rule mode.
Router::Decision Router::decideLocked(const ConnectionInfo &info, int from) const {
    Decision decision;
    // Load-balance groups hash the destination's name, so connections to the same destination tend
    // to share a member.
    const QString hashKey = info.dst.name();
    if (m_mode == u"direct") {
        decision.route = resolve(u"DIRECT"_s);
        decision.route.rule = u"DIRECT"_s;
        return decision;
    }
    if (m_mode == u"global") {
        decision.route = resolve(u"GLOBAL"_s, hashKey);
        decision.route.rule = u"GLOBAL"_s;
        return decision;
    }
    for (qsizetype i = from; i < m_rules.size(); ++i) {
        const RuleEntry &rule = m_rules[i];
        bool needsAddress = false;
        if (!ruleMatches(rule, info, &needsAddress)) {
            if (needsAddress) {
                // The search stops here instead of going on, since a later rule must not win
                // before this one is settled. If rule 3 needs the address, resumeAt is 3, and
                // calling again with that and the address tests rule 3 anew without repeating 0 to
                // 2.
                decision.needsAddress = true;
                decision.resumeAt = int(i);
                return decision;
            }
            continue;
        }
        // As a rule's target PASS means going on with the next rule; when reached through a group,
        // resolve() treats it as DIRECT.
        if (rule.target == u"PASS")
            continue;
        decision.route = resolve(rule.target, hashKey);
        decision.route.rule = rule.type;
        decision.route.rulePayload = rule.payload;
        return decision;
    }
    // Without a matching rule the connection goes out directly, reported as MATCH with an empty
    // payload.
    decision.route = resolve(u"DIRECT"_s);
    decision.route.rule = u"MATCH"_s;
    return decision;
}

Json Router::proxiesJson() const {
    Json out = Json::object();
    const auto addGroup = [&](const GroupEntry &group) {
        Json entry = Json::object();
        entry["name"] = utf8(group.name);
        entry["type"] = utf8(groupKindText(group.kind));
        Json all = Json::array();
        for (const QString &member : members(group))
            all.push_back(utf8(member));
        entry["all"] = std::move(all);
        // A load-balance group has no single current member, as its pick depends on the
        // destination, and a relay group picks none; both go without "now".
        if (group.kind != GroupKind::LoadBalance && group.kind != GroupKind::Relay) {
            const QString now = choice(group, {});
            if (!now.isEmpty())
                entry["now"] = utf8(now);
        }
        entry["hidden"] = group.hidden;
        if (!group.url.isEmpty())
            entry["testUrl"] = utf8(group.url);
        entry["icon"] = utf8(group.icon);
        out[utf8(group.name)] = std::move(entry);
    };
    const auto addNode = [&](const QString &name, const QString &type) {
        // The first entry under a name stays, so a node cannot replace a group or a built-in entry
        // added before it. This is why groups are added first.
        if (!out.contains(utf8(name)))
            out[utf8(name)] = Json{{"name", utf8(name)}, {"type", utf8(type)}};
    };
    addGroup(m_global);
    for (const GroupEntry &group : m_groups)
        addGroup(group);
    addNode(u"DIRECT"_s, u"Direct"_s);
    addNode(u"REJECT"_s, u"Reject"_s);
    for (const ProxyNode &node : m_nodes)
        addNode(node.name, nodeTypeText(node.type));
    for (const QString &provider : m_providerOrder) {
        for (const ProxyNode &node : m_providerNodes.value(provider))
            addNode(node.name, nodeTypeText(node.type));
    }
    return out;
}

} // namespace ravik::tarnix
