// SPDX-License-Identifier: GPL-3.0-or-later
// Lines from the client as the stand-in core reads them: the link's bounds and parsing of each
// line, then a request's parameter record (also one carried as a JSON text in a string), read as
// the core's methods read them.
#include "common.h"
#include "link.h"
#include "log.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

using namespace ravik::tarnix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Logger log;
    static CoreLink link(log);
    link.setRequestHandler([](const Json &request) {
        (void)textAt(request, "method");
        (void)textAt(request, "id");
        const auto found = request.find("data");
        if (found == request.end())
            return;
        const Json params = jsonParameter(*found);
        for (const char *key : {"home-dir", "path", "group-name", "proxy-name", "test-url", "selected-map"})
            (void)textAt(params, key);
        if (params.is_object())
            (void)params.dump(-1, ' ', false, Json::error_handler_t::replace);
    });
    link.setRefusedHandler([](const QString &, const QString &, const QString &) {});
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &line : bytes.split('\n'))
        link.handleLine(line);
    return 0;
}
