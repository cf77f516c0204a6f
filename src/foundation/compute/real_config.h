// SPDX-License-Identifier: GPL-3.0-or-later
// The final core configuration: the profile map as the core parsed it (or as a profile script
// rewrote it) with the client's patch, DNS choice and added rules laid over it. A pure function
// of its input, so it can run in a background worker on its own copy of the data.
#pragma once

#include "foundation/expected.h"
#include "foundation/models/clash_config.h"
#include "foundation/models/record.h"
#include "foundation/models/rule.h"

namespace ravik {

struct RealConfigInput {
    // The profile map: its keys keep their order and the client's keys follow.
    Json profile = Json::object();
    // The patch, its TUN settings already the ones given to the core.
    ClashConfig patch;
    // Put before the profile's rules; a target "MATCH" takes the profile's final policy.
    QList<Rule> addedRules;
    // Where the profile's HTTP providers keep their downloads ("profiles/providers/<id>");
    // empty when the profile's id cannot name a folder.
    QString providersDir;
    // The global User-Agent when the patch sets none.
    QString defaultUa;
    bool appendSystemDns = false;
    bool overrideDns = false;
};

// Makes room in a map for `extra` new keys without copying its values. A map's entries have
// const keys and so cannot be moved when its storage grows: growing (or a plain reserve) would
// copy every value, the whole profile.
void reserveKeys(Json &map, size_t extra);

// Fails when a profile value where a map is written or a list of texts is read has another
// kind, or when an added rule or a scanned profile rule is not a rule line.
[[nodiscard]] Expected<Json> assembleRealConfig(RealConfigInput input);

} // namespace ravik
