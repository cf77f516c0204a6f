// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes through the stand-in core's profile reading: YAML into ordered JSON, the
// profile checks and the runtime model, and the compact JSON a reply would carry.
#include "profile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// libFuzzer's default of 4 KiB never reaches the reader's budgets (expanded nodes and bytes,
// nesting); a run without its own -max_len gets inputs of up to 1 MiB.
char g_maxLen[] = "-max_len=1048576";
std::vector<char *> g_arguments;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp((*argv)[i], "-max_len=", 9) == 0)
            return 0;
    }
    g_arguments.assign(*argv, *argv + *argc);
    g_arguments.insert(g_arguments.begin() + 1, g_maxLen);
    g_arguments.push_back(nullptr);
    *argc += 1;
    *argv = g_arguments.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const ravik::tarnix::YamlResult yaml = ravik::tarnix::parseYaml(text);
    if (!yaml.error.isEmpty())
        return 0;
    ravik::tarnix::CoreProfile profile;
    if (ravik::tarnix::readProfile(yaml.value, &profile).isEmpty()) {
        for (const ravik::tarnix::ProviderEntry &provider : profile.providers) {
            QString error;
            for (const ravik::tarnix::Json &item : provider.payload)
                (void)ravik::tarnix::readProxyNode(item, &error);
        }
    }
    (void)ravik::tarnix::compact(yaml.value);
    return 0;
}
