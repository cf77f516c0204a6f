// SPDX-License-Identifier: GPL-3.0-or-later
// The body of a helper "/start" request as the helper service reads it, within its size bound
// and beyond it.
#include "start_request.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const ravik::helper::StartRequest request = ravik::helper::readStartRequest(body, 8 * 1024);
    if (request.fault == ravik::helper::StartRequest::Fault::none && request.arg.isEmpty())
        __builtin_trap(); // an accepted request always carries its port
    return 0;
}
