// SPDX-License-Identifier: GPL-3.0-or-later
// Lines from the core as the client reads them: each line through the bounded JSON reader into a
// reply, an event's record, and the records the controller reads from a reply's data (traffic,
// delays, providers, connections, log lines, the proxy groups and their sorting).
#include "corelink/compute.h"
#include "foundation/json_reader.h"
#include "foundation/models/common.h"
#include "foundation/models/core.h"

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>

using namespace ravik;

namespace {

template<class T>
void readAs(const Json &value) {
    (void)json::tryRead<T>(value);
}

// A reply's data, and the JSON text some replies carry in it.
void readData(const Json &data) {
    readAs<Traffic>(data);
    readAs<Delay>(data);
    readAs<ExternalProvider>(data);
    readAs<QList<ExternalProvider>>(data);
    readAs<TrackerInfo>(data);
    readAs<Log>(data);
    if (data.is_object()) {
        const Expected<QList<Group>> groups = buildGroups(data);
        if (groups)
            (void)computeSort(QStringLiteral("https://t.example"), {}, *groups, {}, ProxiesSortType::delay);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &line : bytes.split('\n')) {
        const Expected<Json> value = readJson(QByteArrayView(line.trimmed()));
        if (!value || !value->is_object())
            continue;
        const auto result = ActionResult::fromJson(*value);
        if (!result)
            continue;
        (void)result->toResult();
        if (result->id && result->id->isEmpty()) {
            if (const auto event = CoreEvent::fromJson(result->data))
                readData(event->data);
        }
        readData(result->data);
        if (result->data.is_string()) {
            const Expected<Json> inner = readJson(QString::fromStdString(result->data.get<std::string>()));
            if (inner)
                readData(*inner);
        }
    }
    return 0;
}
