// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes through the stand-in core's profile reading: YAML into ordered JSON, the
// profile checks and the runtime model, and the compact JSON a reply would carry.
#include "profile.h"

#include <cstddef>
#include <cstdint>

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
