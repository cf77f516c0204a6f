// SPDX-License-Identifier: GPL-3.0-or-later
// A large profile as a subscription file holds it, shared by the benchmarks of the apply: the
// 10 000 nodes of large_nodes.h, 30 001 rules, DNS, sniffer and providers. It is written for the
// stand-in core to run: both groups are select groups (a url-test group would have the core probe
// 10 000 made-up servers while the apply is measured) and the providers' addresses refuse at once
// (no download leaves the machine).
#pragma once

#include "large_nodes.h"

#include <string>
#include <utility>

namespace ravik::bench {

// 30 001 rules of the three common kinds, ending in the catch-all.
inline Json largeRules() {
    Json rules = Json::array();
    for (int i = 0; i < 30000; ++i) {
        switch (i % 3) {
        case 0:
            rules.push_back("DOMAIN-SUFFIX,site" + std::to_string(i) + ".example.com,Proxy");
            break;
        case 1:
            rules.push_back("IP-CIDR,10." + std::to_string(i % 256) + ".0.0/16,DIRECT,no-resolve");
            break;
        default:
            rules.push_back("DOMAIN-KEYWORD,keyword" + std::to_string(i) + ",Auto");
            break;
        }
    }
    rules.push_back("MATCH,Proxy");
    return rules;
}

inline Json largeProfile() {
    Json config = Json::object();
    config["mixed-port"] = 7890;
    config["allow-lan"] = false;
    config["mode"] = "rule";
    config["log-level"] = "info";
    config["dns"] = {{"enable", true},
                     {"ipv6", false},
                     {"enhanced-mode", "fake-ip"},
                     {"nameserver", {"https://doh.pub/dns-query", "https://dns.alidns.com/dns-query"}},
                     {"fallback", Json::array()}};
    config["sniffer"] = {
        {"enable", true},
        {"sniff", {{"TLS", {{"ports", {443, 8443}}}}, {"HTTP", {{"ports", {80, "8080-8880"}}}}}}};
    addLargeNodes(config);
    for (Json &group : config["proxy-groups"]) {
        group["type"] = "select";
        group.erase("url");
        group.erase("interval");
    }
    config["proxy-providers"] = {
        {"remote", {{"type", "http"}, {"url", "http://127.0.0.1:1/list.yaml"}, {"interval", 3600}}}};
    config["rule-providers"] = {
        {"ads", {{"type", "http"}, {"behavior", "domain"}, {"url", "http://127.0.0.1:1/ads.yaml"}}}};
    config["rules"] = largeRules();
    return config;
}

} // namespace ravik::bench
