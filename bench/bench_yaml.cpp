// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a large core configuration (10,000 proxies of a dozen fields, 30,000 rule lines) with the
// client's YAML writer and with yaml-cpp's emitter (double-quoted texts, block style, indent 2)
// in the same run, and prints the times and their ratio.
#include "foundation/yaml.h"
#include "large_nodes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
#include <yaml-cpp/yaml.h>

using ravik::Json;

namespace {

Json largeConfig() {
    Json config = Json::object();
    config["mixed-port"] = 7890;
    config["allow-lan"] = false;
    config["mode"] = "rule";
    config["log-level"] = "info";
    config["dns"] = {{"enable", true},
                     {"ipv6", false},
                     {"nameserver", {"https://doh.pub/dns-query", "https://dns.alidns.com/dns-query"}},
                     {"fallback", Json::array()},
                     {"nameserver-policy", Json::object()}};
    ravik::bench::addLargeNodes(config);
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
    config["rules"] = std::move(rules);
    return config;
}

void emit(YAML::Emitter &out, const Json &value) {
    switch (value.type()) {
    case Json::value_t::object:
        out << YAML::BeginMap;
        for (const auto &[key, item] : value.get_ref<const Json::object_t &>()) {
            out << YAML::Key << YAML::Auto << key << YAML::Value;
            emit(out, item);
        }
        out << YAML::EndMap;
        break;
    case Json::value_t::array:
        out << YAML::BeginSeq;
        for (const Json &item : value)
            emit(out, item);
        out << YAML::EndSeq;
        break;
    case Json::value_t::string:
        out << value.get_ref<const std::string &>();
        break;
    case Json::value_t::boolean:
        out << value.get<bool>();
        break;
    case Json::value_t::number_integer:
        out << value.get<std::int64_t>();
        break;
    case Json::value_t::number_unsigned:
        out << value.get<std::uint64_t>();
        break;
    case Json::value_t::number_float:
        out << value.get<double>();
        break;
    default:
        out << YAML::Null;
        break;
    }
}

YAML::Node toNode(const Json &value) {
    switch (value.type()) {
    case Json::value_t::object: {
        YAML::Node node(YAML::NodeType::Map);
        for (const auto &[key, item] : value.get_ref<const Json::object_t &>())
            node[key] = toNode(item);
        return node;
    }
    case Json::value_t::array: {
        YAML::Node node(YAML::NodeType::Sequence);
        for (const Json &item : value)
            node.push_back(toNode(item));
        return node;
    }
    case Json::value_t::string:
        return YAML::Node(value.get_ref<const std::string &>());
    case Json::value_t::boolean:
        return YAML::Node(value.get<bool>());
    case Json::value_t::number_integer:
        return YAML::Node(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return YAML::Node(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return YAML::Node(value.get<double>());
    default:
        return YAML::Node(YAML::NodeType::Null);
    }
}

void configure(YAML::Emitter &out) {
    out.SetIndent(2);
    out.SetStringFormat(YAML::DoubleQuoted);
    out.SetMapFormat(YAML::Block);
    out.SetSeqFormat(YAML::Block);
}

struct Figures {
    double bestMs = 0;
    double medianMs = 0;
    std::size_t bytes = 0;
};

template<class Run>
Figures measure(int rounds, Run run) {
    std::vector<double> times;
    std::size_t bytes = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        bytes = run();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2], bytes};
}

} // namespace

int main() {
    const Json config = largeConfig();
    constexpr int rounds = 7;

    const Figures ours = measure(rounds, [&] {
        const auto bytes = ravik::yaml().encode(config);
        return bytes ? std::size_t(bytes->size()) : 0;
    });
    const Figures emitter = measure(rounds, [&] {
        YAML::Emitter out;
        configure(out);
        emit(out, config);
        return out.size();
    });
    const Figures viaNode = measure(rounds, [&] {
        YAML::Emitter out;
        configure(out);
        out << toNode(config);
        return out.size();
    });

    std::printf("document: 10000 proxies x 12 fields, 30001 rules; best and median of %d rounds\n", rounds);
    const auto line = [](const char *what, const Figures &f) {
        std::printf("  %-34s best %8.1f ms  median %8.1f ms  %6.1f MB\n", what, f.bestMs, f.medianMs,
                    double(f.bytes) / 1e6);
    };
    line("Yaml::encode", ours);
    line("YAML::Emitter, emitted directly", emitter);
    line("YAML::Emitter, via a YAML::Node", viaNode);
    std::printf("  ratio (emitter / Yaml::encode, best): %.1fx direct, %.1fx via node\n",
                emitter.bestMs / ours.bestMs, viaNode.bestMs / ours.bestMs);
    return ours.bytes > 0 ? 0 : 1;
}
