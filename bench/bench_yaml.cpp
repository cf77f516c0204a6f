// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a large core configuration (10,000 proxies of a dozen fields, 30,000 rule lines) with the
// client's YAML writer and with yaml-cpp's emitter (double-quoted texts, block style, indent 2)
// in the same run, the writers taking turns within each round (which goes first rotates), and
// prints the medians of the rounds and their ratio. Goal: the writer at least 8 times as fast as
// the emitter (it measures 12 to 13 times beside other builds, so that a writer twice as slow
// fails); exits with 1 when it is slower or wrote nothing.
#include "foundation/yaml.h"
#include "large_profile.h"
#include "ratio_rounds.h"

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
    config["rules"] = ravik::bench::largeRules();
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

struct Series {
    std::vector<double> ms;
    std::size_t bytes = 0;
};

// Milliseconds of one run of `run`, whose answer is the size it wrote.
template<class Run>
void timeOnce(Series &series, Run &run) {
    const auto start = std::chrono::steady_clock::now();
    series.bytes = run();
    const auto end = std::chrono::steady_clock::now();
    series.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
}

} // namespace

int main() {
    const Json config = largeConfig();
    constexpr int rounds = 15;

    auto ours = [&] {
        const auto bytes = ravik::yaml().encode(config);
        return bytes ? std::size_t(bytes->size()) : 0;
    };
    auto emitter = [&] {
        YAML::Emitter out;
        configure(out);
        emit(out, config);
        return out.size();
    };
    auto viaNode = [&] {
        YAML::Emitter out;
        configure(out);
        out << toNode(config);
        return out.size();
    };
    // One unmeasured run each, then rounds of all three; a round's ratios come from its own runs,
    // so that a busy moment of the machine weighs on both sides of a ratio alike.
    ours();
    emitter();
    viaNode();
    Series o, e, n;
    std::vector<double> directRatios, nodeRatios;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
            switch ((round + turn) % 3) {
            case 0:
                timeOnce(o, ours);
                break;
            case 1:
                timeOnce(e, emitter);
                break;
            default:
                timeOnce(n, viaNode);
                break;
            }
        }
        directRatios.push_back(e.ms.back() / o.ms.back());
        nodeRatios.push_back(n.ms.back() / o.ms.back());
    }

    std::printf("document: 10000 proxies x 12 fields, 30001 rules; medians of %d interleaved rounds\n",
                rounds);
    const auto line = [](const char *what, const Series &f) {
        std::printf("  %-34s median %8.1f ms  (%.1f-%.1f)  %6.1f MB\n", what, median(f.ms),
                    *std::min_element(f.ms.begin(), f.ms.end()), *std::max_element(f.ms.begin(), f.ms.end()),
                    double(f.bytes) / 1e6);
    };
    line("Yaml::encode", o);
    line("YAML::Emitter, emitted directly", e);
    line("YAML::Emitter, via a YAML::Node", n);
    const double direct = median(directRatios);
    std::printf(
        "  ratio (emitter / Yaml::encode, median of the rounds' ratios): %.1fx direct, %.1fx via node\n",
        direct, median(nodeRatios));
    ravik::bench::Ratios ratios;
    ratios.rounds = rounds;
    ratios.values = directRatios;
    const bool met = o.bytes > 0 && ravik::bench::goal("the emitter's time / Yaml::encode's", ratios,
                                                       ravik::bench::Bound::atLeast, 8.0);
    return met ? 0 : 1;
}
