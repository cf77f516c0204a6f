// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/compute/real_config.h"

#include "foundation/utils.h"

#include <string>
#include <string_view>

namespace ravik {

namespace {

// Ends the assembly with a text for the caller; caught once, at the top.
struct AssemblyError {
    QString text;
};

QString keyText(std::string_view key) {
    return u'"' + QString::fromUtf8(key.data(), qsizetype(key.size())) + u'"';
}

std::string utf8(const QString &text) {
    return text.toStdString();
}

// The map under `key`, created empty when the key is absent or null.
Json &mapAt(Json &parent, std::string_view key, const QString &where) {
    // operator[] adds a null for a missing key, so a missing and a null entry take the same path.
    // The returned reference points into parent's entries, which sit in a growable array; adding
    // another key to parent may leave it dangling.
    Json &value = parent[std::string(key)];
    if (value.is_null())
        value = Json::object();
    else if (!value.is_object())
        throw AssemblyError{QStringLiteral("%1 is not a map").arg(where)};
    return value;
}

// A list whose entries are all texts.
void requireTextList(const Json &value, const QString &where) {
    // Has to run before the entries are read with get_ref: a wrong type there raises the JSON
    // library's own exception, which assembleRealConfig does not catch.
    if (!value.is_array())
        throw AssemblyError{QStringLiteral("%1 is not a list").arg(where)};
    for (const Json &item : value)
        if (!item.is_string())
            throw AssemblyError{QStringLiteral("%1 holds a value that is not a text").arg(where)};
}

// Unlike operator[], this never adds the key. A key that is present but null gives a pointer to
// that null, so callers test for both.
const Json *find(const Json &map, const char *key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// A hosts or nameserver-policy value naming several addresses becomes their list.
Json splitAddresses(const QString &value) {
    const QStringList pieces = splitByMultipleSeparators(value);
    // With one piece or none the original text is passed on as it was, not as a list of one.
    if (pieces.size() <= 1)
        return utf8(value);
    Json list = Json::array();
    for (const QString &piece : pieces)
        list.push_back(utf8(piece));
    return list;
}

void setTun(Json &config, const Tun &tun) {
    // Merged, not replaced: the keys set below override the profile's, and any other key of its
    // "tun" stays.
    Json &target = mapAt(config, "tun", QStringLiteral("the profile's \"tun\""));
    target["enable"] = tun.enable;
    target["device"] = utf8(tun.device);
    Json hijack = Json::array();
    for (const QString &entry : tun.dnsHijack)
        hijack.push_back(utf8(entry));
    target["dns-hijack"] = std::move(hijack);
    target["stack"] = json::enumToJson(tun.stack);
    Json routes = Json::array();
    for (const QString &entry : tun.routeAddress)
        routes.push_back(utf8(entry));
    target["route-address"] = std::move(routes);
    target["auto-route"] = tun.autoRoute;
}

// The core wants sniffer ports as texts ("443", "8000-9000").
void portsToTexts(Json &config) {
    // Looked up without creating anything, so a profile that has no sniffer section does not gain
    // one.
    const auto sniffer = config.find("sniffer");
    if (sniffer == config.end() || sniffer->is_null())
        return;
    if (!sniffer->is_object())
        throw AssemblyError{QStringLiteral("the profile's \"sniffer\" is not a map")};
    const auto sniff = sniffer->find("sniff");
    if (sniff == sniffer->end() || sniff->is_null())
        return;
    if (!sniff->is_object())
        throw AssemblyError{QStringLiteral("the profile's \"sniffer\".\"sniff\" is not a map")};
    for (auto entry = sniff->begin(); entry != sniff->end(); ++entry) {
        if (entry->is_null())
            continue;
        const QString where = QStringLiteral("the sniffer entry %1").arg(keyText(entry.key()));
        if (!entry->is_object())
            throw AssemblyError{where + QStringLiteral(" is not a map")};
        const auto ports = entry->find("ports");
        // A missing "ports", or one that is not a list, is left as the profile has it.
        if (ports == entry->end() || !ports->is_array())
            continue;
        Json texts = Json::array();
        // [443, "8000-9000"] becomes ["443", "8000-9000"]; a port such as 443.5 or true ends the
        // assembly. The texts gather in a list of their own, which replaces the old one once every
        // port has passed.
        for (const Json &port : *ports) {
            if (port.is_string())
                texts.push_back(port);
            else if (port.is_number_integer()) // unsigned counts as integer too
                texts.push_back(port.dump());
            else
                throw AssemblyError{where +
                                    QStringLiteral(" has a port that is neither a number nor a text")};
        }
        *ports = std::move(texts);
    }
}

// HTTP providers download into the profile's own provider folder, one file per URL.
void setProviderPaths(Json &config, const char *key, const char *kind, const QString &providersDir) {
    const auto providers = config.find(key);
    if (providers == config.end() || providers->is_null())
        return;
    if (!providers->is_object())
        throw AssemblyError{QStringLiteral("the profile's %1 is not a map").arg(keyText(key))};
    for (auto provider = providers->begin(); provider != providers->end(); ++provider) {
        const QString where = QStringLiteral("the provider %1").arg(keyText(provider.key()));
        if (!provider->is_object())
            throw AssemblyError{where + QStringLiteral(" is not a map")};
        const auto type = provider->find("type");
        // Other provider types, and entries whose type is missing or not a text, keep the path
        // they came with.
        if (type == provider->end() || !type->is_string() || type->get_ref<const std::string &>() != "http")
            continue;
        const auto url = provider->find("url");
        if (url == provider->end() || url->is_null())
            continue;
        if (!url->is_string())
            throw AssemblyError{where + QStringLiteral(" has a \"url\" that is not a text")};
        // Tested only once a provider needs the folder, so a profile without HTTP providers still
        // assembles when providersDir is empty.
        if (providersDir.isEmpty())
            throw AssemblyError{QStringLiteral("the profile's id cannot name its provider folder")};
        // The name depends on the URL alone, not on the provider's name: two providers of one kind
        // with the same URL share a file, and a changed URL leads to a new one. A "path" given by
        // the profile is overwritten.
        const QString path =
            providersDir + u'/' + QLatin1StringView(kind) + u'/' + toMd5(json::toQString(*url));
        (*provider)["path"] = utf8(path);
    }
}

Json dnsOf(const Dns &dns, bool appendSystem) {
    // Works on a copy, so the added system server does not end up in the client's own settings.
    Dns record = dns;
    if (appendSystem)
        record.nameserver.append(QStringLiteral("system://"));
    Json out = record.toJson();
    // Takes the place of whatever toJson wrote for the policy, so that values naming several
    // addresses go out as lists.
    Json policy = Json::object();
    for (const auto &[key, value] : record.nameserverPolicy)
        policy[utf8(key)] = splitAddresses(value);
    out["nameserver-policy"] = std::move(policy);
    return out;
}

void setDns(Json &config, const Dns &patchDns, bool overrideDns, bool appendSystemDns) {
    Json &dns = mapAt(config, "dns", QStringLiteral("the profile's \"dns\""));
    const Json *enable = find(dns, "enable");
    // Only a boolean true counts as on; a missing key, a null or the text "true" counts as off. It
    // is read into a bool now because the assignment below replaces the map that enable points
    // into.
    const bool profileDnsOn = enable && enable->is_boolean() && enable->get<bool>();
    // With its DNS on and no override, the profile's section stays. With its DNS on and the
    // override set, the patch replaces it as it is. With its DNS off, the patch replaces it
    // whatever the override says, and the system server is added.
    if (overrideDns || !profileDnsOn)
        dns = dnsOf(patchDns, !profileDnsOn);
    if (!appendSystemDns)
        return;
    Json list = Json::array();
    // Looked up only now, so that it sees the section just put in place. The list is a copy,
    // written back by key, which also covers a "nameserver" that is missing or null.
    if (const Json *nameservers = find(dns, "nameserver"); nameservers && !nameservers->is_null()) {
        requireTextList(*nameservers, QStringLiteral("the profile's \"dns\".\"nameserver\""));
        list = *nameservers;
    }
    // Already listed, perhaps by dnsOf a moment ago: leaving here avoids a second entry.
    for (const Json &server : list)
        if (server.get_ref<const std::string &>() == "system://")
            return;
    list.push_back("system://");
    dns["nameserver"] = std::move(list);
}

ParsedRule parse(const QString &line) {
    auto parsed = ParsedRule::parseString(line);
    if (!parsed)
        throw AssemblyError{parsed.error()};
    return std::move(parsed).value();
}

bool targetsMatch(const ParsedRule &rule) {
    // Looks at the rule's target, not its action, and ignores case.
    return rule.ruleTarget && rule.ruleTarget->toUpper() == u"MATCH";
}

// The added rules go first; one naming "MATCH" as its target takes the policy of the profile's
// last catch-all rule, so it sends traffic where the profile's own fallback would.
void setRules(Json &config, const QList<Rule> &addedRules) {
    Json profileRules = Json::array();
    // The list is moved out before its key is erased. Setting "rules" again later puts it behind
    // the other keys, and a profile without rules still gets a list, though an empty one.
    if (const auto it = config.find("rules"); it != config.end()) {
        if (!it->is_null()) {
            requireTextList(*it, QStringLiteral("the profile's \"rules\""));
            profileRules = std::move(*it);
        }
        config.erase(it);
    }
    // With nothing to add, the profile's rules go back unparsed, so a line the parser would refuse
    // does not matter here.
    if (addedRules.isEmpty()) {
        config["rules"] = std::move(profileRules);
        return;
    }

    QList<ParsedRule> parsed;
    parsed.reserve(addedRules.size());
    bool wantsFinalPolicy = false;
    for (const Rule &rule : addedRules) {
        // Each added rule is parsed even if none needs the final policy, so a malformed one is
        // reported and not passed to the core.
        parsed.append(parse(rule.value));
        wantsFinalPolicy = wantsFinalPolicy || targetsMatch(parsed.last());
    }

    std::optional<QString> finalPolicy;
    if (wantsFinalPolicy) {
        // Searched from the end, stopping at the first catch-all with a target. A malformed
        // profile rule behind that one ends the assembly; those before it are never parsed.
        for (auto it = profileRules.rbegin(); it != profileRules.rend() && !finalPolicy; ++it) {
            const ParsedRule rule = parse(json::toQString(*it));
            if (rule.ruleAction == RuleAction::MATCH && rule.ruleTarget && !rule.ruleTarget->isEmpty())
                finalPolicy = rule.ruleTarget;
        }
    }

    Json rules = Json::array();
    rules.get_ref<Json::array_t &>().reserve(size_t(addedRules.size()) + profileRules.size());
    for (qsizetype i = 0; i < addedRules.size(); ++i) {
        // If the profile's last catch-all targets Proxy, an added rule with the target MATCH is
        // written out with Proxy instead. If no catch-all was found, the rule keeps its own text.
        if (finalPolicy && targetsMatch(parsed[i])) {
            ParsedRule rule = parsed[i];
            rule.ruleTarget = finalPolicy;
            rules.push_back(utf8(rule.value()));
        } else {
            // Uses the text as entered, not the parsed form, so its spelling is kept.
            rules.push_back(utf8(addedRules[i].value));
        }
    }
    for (Json &rule : profileRules)
        rules.push_back(std::move(rule));
    config["rules"] = std::move(rules);
}

} // namespace

void reserveKeys(Json &map, size_t extra) {
    // map must hold an object, or get_ref throws.
    auto &entries = map.get_ref<Json::object_t &>();
    if (entries.capacity() >= entries.size() + extra)
        return;
    Json::object_t grown;
    grown.reserve(entries.size() + extra);
    // The values are moved and only the keys copied, in their old order, so a large profile is not
    // duplicated. References into the map taken before this call are no longer valid.
    for (auto &entry : entries)
        grown.emplace_back(entry.first, std::move(entry.second));
    entries.swap(grown);
}

Expected<Json> assembleRealConfig(RealConfigInput input) {
    Json config = std::move(input.profile);
    // An empty profile arrives as null and is treated as a map without keys; a list or a plain
    // value is refused.
    if (config.is_null())
        config = Json::object();
    if (!config.is_object())
        return unexpected(QStringLiteral("the profile is not a map"));
    reserveKeys(config, 32); // the client's keys
    const ClashConfig &patch = input.patch;
    try {
        // Assigning by key overrides what the profile says but leaves the key in its place; a key
        // the profile lacks is added at the end.
        config["external-controller"] = json::enumToJson(patch.externalController);
        config["external-ui"] = "";
        config["interface-name"] = "";
        config["external-ui-url"] = "";
        config["tcp-concurrent"] = patch.tcpConcurrent;
        config["unified-delay"] = patch.unifiedDelay;
        config["ipv6"] = patch.ipv6;
        config["log-level"] = json::enumToJson(patch.logLevel);
        // Placeholders first, so that where the profile lacks them "port" and "socks-port" come
        // right after "log-level"; their values are the patch's.
        config["port"] = 0;
        config["socks-port"] = 0;
        config["keep-alive-interval"] = patch.keepAliveInterval;
        config["mixed-port"] = patch.mixedPort;
        config["port"] = patch.port;
        config["socks-port"] = patch.socksPort;
        config["redir-port"] = patch.redirPort;
        config["tproxy-port"] = patch.tproxyPort;
        config["find-process-mode"] = json::enumToJson(patch.findProcessMode);
        config["allow-lan"] = patch.allowLan;
        config["mode"] = json::enumToJson(patch.mode);
        setTun(config, patch.tun);
        config["geodata-loader"] = json::enumToJson(patch.geodataLoader);
        portsToTexts(config);
        // Called for its check: it makes sure "profile" is a map before "store-selected" is set in
        // it below. Other keys of that map stay.
        mapAt(config, "profile", QStringLiteral("the profile's \"profile\""));
        setProviderPaths(config, "proxy-providers", "proxies", input.providersDir);
        setProviderPaths(config, "rule-providers", "rules", input.providersDir);
        config["profile"]["store-selected"] = false;
        config["geox-url"] = patch.geoXUrl.toJson();
        // A user agent that is unset or empty falls back to the default one.
        config["global-ua"] =
            utf8(patch.globalUa && !patch.globalUa->isEmpty() ? *patch.globalUa : input.defaultUa);
        Json &hosts = mapAt(config, "hosts", QStringLiteral("the profile's \"hosts\""));
        // For a host that both name, the patch wins; the profile's other hosts stay.
        for (const auto &[host, value] : patch.hosts)
            hosts[utf8(host)] = splitAddresses(value);
        setDns(config, patch.dns, input.overrideDns, input.appendSystemDns);
        setRules(config, input.addedRules);
    } catch (const AssemblyError &error) {
        // The half-built config is dropped, and the caller gets only the text.
        return unexpected(error.text);
    }
    return config;
}

} // namespace ravik
