// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/models/core.h"

namespace ravik {

// Turns core replies into outcomes and client settings into the core's live parameters. On failure
// the reply's data becomes the message: a string as plain text, anything else as JSON, so null
// reads "null".
Result<Json> ActionResult::toResult() const {
    if (code == ResultType::success)
        return Result<Json>::success(data);
    return Result<Json>::error(data.is_string() ? json::toQString(data)
                                                : QString::fromStdString(data.dump()));
}

UpdateParams updateParamsOf(const ClashConfig &patch, RouteMode routeMode) {
    UpdateParams params;
    // The only field not copied straight from the patch; a changed route mode can alter the result
    // by itself.
    params.tun = patch.tun.getRealTun(routeMode);
    params.mixedPort = patch.mixedPort;
    params.allowLan = patch.allowLan;
    params.findProcessMode = patch.findProcessMode;
    params.mode = patch.mode;
    params.logLevel = patch.logLevel;
    params.ipv6 = patch.ipv6;
    params.tcpConcurrent = patch.tcpConcurrent;
    params.externalController = patch.externalController;
    params.unifiedDelay = patch.unifiedDelay;
    return params;
}

} // namespace ravik
