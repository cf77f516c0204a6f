// SPDX-License-Identifier: GPL-3.0-or-later
// The node part of a large subscription, shared by the benchmarks: 10 000 VMess nodes across four
// regions and the two groups that list them all.
#pragma once

#include "foundation/models/record.h"

#include <string>
#include <utility>

namespace ravik::bench {

// Replaces proxies and proxy-groups in `config` and leaves its other keys alone. largeProfile
// relies on both groups being there when it turns them into select groups.
inline void addLargeNodes(Json &config) {
    const char *const regions[] = {"\U0001F1ED\U0001F1F0 香港", "\U0001F1EF\U0001F1F5 日本",
                                   "\U0001F1FA\U0001F1F8 美国", "\U0001F1F8\U0001F1EC 新加坡"};
    Json proxies = Json::array();
    Json names = Json::array();
    // bench_yaml prints the 10000 nodes and their 12 fields as fixed text, so a change to either
    // here must be made there too.
    for (int i = 0; i < 10000; ++i) {
        const std::string name = std::string(regions[i % 4]) + " " + std::to_string(i) + " | 1.5x";
        names.push_back(name);
        // Ports run from 10000 to 19999, within 16 bits. The uuid's tail stays four digits, 1000
        // to 9999, keeping its last group at 12 characters; node 9000 repeats node 0's uuid, while
        // the index keeps names distinct.
        proxies.push_back(
            {{"name", name},
             {"type", "vmess"},
             {"server", "node" + std::to_string(i) + ".example.net"},
             {"port", 10000 + i},
             {"uuid", "b831381d-6324-4d53-ad4f-8cda48b3" + std::to_string(1000 + i % 9000)},
             {"alterId", 0},
             {"cipher", "auto"},
             {"udp", true},
             {"tls", i % 2 == 0},
             {"skip-cert-verify", false},
             {"network", "ws"},
             {"ws-opts", {{"path", "/ray?ed=2048"}, {"headers", {{"Host", "cdn.example.net"}}}}}});
    }
    config["proxies"] = std::move(proxies);
    // largeRules targets Proxy and Auto by name, so renaming a group here would leave its rules
    // pointing at nothing.
    config["proxy-groups"] = Json::array({{{"name", "Proxy"}, {"type", "select"}, {"proxies", names}},
                                          {{"name", "Auto"},
                                           {"type", "url-test"},
                                           {"url", "https://www.gstatic.com/generate_204"},
                                           {"interval", 300},
                                           {"proxies", names}}});
}

} // namespace ravik::bench
