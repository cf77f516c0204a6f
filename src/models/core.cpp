// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/core.h"

namespace ravik {

// Turns a reply of the core into a result; error data that is no string is shown as JSON.
Result<Json> ActionResult::toResult() const {
    if (code == ResultType::success)
        return Result<Json>::success(data);
    return Result<Json>::error(data.is_string() ? json::toQString(data) : QString::fromStdString(data.dump()));
}

} // namespace ravik
