// SPDX-License-Identifier: GPL-3.0-or-later
#include "corelink/compute.h"

#include <QSet>
#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace ravik {

// Builds the group list from the core's proxy map, follows selections through nested groups and
// orders members by name or delay. The functions share no state: everything comes in as arguments
// and the results are new values. buildGroups() supplies the list the others work on;
// computeSort() asks computeProxyDelayState() for each member's delay, and that first uses
// computeRealSelectedProxyState() to find the proxy a group name finally leads to.
Expected<QList<Group>> buildGroups(const Json &proxies) {
    if (!proxies.is_object() || proxies.empty())
        return QList<Group>{};
    const auto global = proxies.find("GLOBAL");
    if (global == proxies.end() || !global->is_object())
        return unexpected(QStringLiteral("the core's proxy list has no GLOBAL group"));

    // The proxies by name: the map's own lookup walks it from the start, and each group names
    // thousands of them.
    std::unordered_map<std::string_view, const Json *> byName;
    // The keys are views of the strings inside `proxies` and the values point into it, so the
    // index is valid just as long as that map stays alive and unchanged.
    byName.reserve(proxies.size());
    for (const auto &[name, proxy] : proxies.get_ref<const Json::object_t &>())
        byName.emplace(name, &proxy);
    const auto find = [&byName](const Json &name) -> const Json * {
        if (!name.is_string())
            return nullptr;
        const auto it = byName.find(name.get_ref<const std::string &>());
        return it == byName.end() ? nullptr : it->second;
    };

    const QStringList &groupTypes = groupTypeValueList();
    std::vector<std::string> names{"GLOBAL"};
    if (const auto all = global->find("all"); all != global->end() && all->is_array()) {
        for (const Json &name : *all) {
            const Json *it = find(name);
            if (!it || !it->is_object())
                continue;
            // An entry whose type is not in the group list gets no group of its own, but remains a
            // member of GLOBAL below.
            const auto type = it->find("type");
            if (type != it->end() && type->is_string() && groupTypes.contains(json::toQString(*type)))
                names.push_back(name.get<std::string>());
        }
    }

    QList<Group> groups;
    groups.reserve(qsizetype(names.size()));
    for (const std::string &name : names) {
        // Copied because "all" is about to be rewritten. The lookup cannot fail: GLOBAL was found
        // above and the other names passed through find().
        Json object = proxies.at(name);
        Json members = Json::array();
        if (const auto all = object.find("all"); all != object.end() && all->is_array()) {
            for (const Json &member : *all)
                if (const Json *it = find(member))
                    members.push_back(*it);
        }
        // Names become the full objects they stand for, and names the map does not know are
        // dropped. A group without a list gets an empty one.
        object["all"] = std::move(members);
        auto group = Group::fromJson(object);
        // One group that cannot be read fails the whole list, with its name in the error.
        if (!group)
            return unexpected(
                QStringLiteral("group %1: %2").arg(QString::fromStdString(name), group.error()));
        groups.append(std::move(group).value());
    }
    return groups;
}

// Walks from choice to choice until a name is no group or nothing is chosen. If A chooses B, and B
// with test URL u2 chooses node N, the result is N with u2: the URL comes from the last group
// passed, and an outer group's URL is not carried inward.
SelectedProxyState computeRealSelectedProxyState(const QString &proxyName, const QList<Group> &groups,
                                                 const SelectedMap &selectedMap) {
    SelectedProxyState state{proxyName, false, std::nullopt};
    QSet<QString> visited;
    while (!state.proxyName.isEmpty()) {
        state.group = true;
        const auto it = std::find_if(groups.cbegin(), groups.cend(),
                                     [&](const Group &g) { return g.name == state.proxyName; });
        // The visited check ends a cycle: with A choosing B and B choosing A, the walk stops on
        // its second arrival at A.
        if (it == groups.cend() || visited.contains(it->name))
            return state;
        visited.insert(it->name);
        const QString choice = it->getCurrentSelectedName(selectedMap.value(it->name));
        if (choice.isEmpty())
            return state;
        state = SelectedProxyState{choice, true, it->testUrl};
    }
    return state;
}

DelayState computeProxyDelayState(const DelayMap &delayMap, const QList<Group> &groups,
                                  const QString &proxyName, const SelectedMap &selectedMap,
                                  const QString &testUrl) {
    const SelectedProxyState state = computeRealSelectedProxyState(proxyName, groups, selectedMap);
    const QString url = state.testUrl && !state.testUrl->isEmpty() ? *state.testUrl : testUrl;
    // A URL or proxy with no entry gives an empty delay, reported as 0 below.
    const auto delay = delayMap.value(url).value(state.proxyName);
    return DelayState{delay.value_or(0), state.group};
}

QList<Group> computeSort(const QString &testUrl, const DelayMap &delayMap, const QList<Group> &groups,
                         const SelectedMap &selectedMap, ProxiesSortType sortType) {
    if (sortType == ProxiesSortType::none)
        return groups;
    QList<Group> out;
    out.reserve(groups.size());
    for (const Group &group : groups) {
        QList<Proxy> members = group.all;
        if (sortType == ProxiesSortType::name) {
            std::sort(members.begin(), members.end(), [](const Proxy &a, const Proxy &b) {
                // Compares character codes, not by the rules of a language, so "Z" comes before
                // "a".
                return QStringView(a.name).compare(QStringView(b.name), Qt::CaseSensitive) < 0;
            });
        } else {
            // The group's own URL replaces the general one as the fallback; a member that is
            // itself a group may still bring its own.
            const QString url = group.testUrl && !group.testUrl->isEmpty() ? *group.testUrl : testUrl;
            // Worked out once per name, because the sort compares a member many times and each
            // state means a walk through the groups.
            QHash<QString, DelayState> keys;
            for (const Proxy &p : members)
                keys.insert(p.name, computeProxyDelayState(delayMap, groups, p.name, selectedMap, url));
            // Stable, so members that compare equal keep the order they had in the group.
            std::stable_sort(members.begin(), members.end(), [&](const Proxy &a, const Proxy &b) {
                return keys.value(a.name).compareTo(keys.value(b.name)) < 0;
            });
        }
        Group sorted = group;
        sorted.all = std::move(members);
        out.append(std::move(sorted));
    }
    return out;
}

} // namespace ravik
