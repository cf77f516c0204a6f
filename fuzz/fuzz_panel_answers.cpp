// SPDX-License-Identifier: GPL-3.0-or-later
// Panel answers as the client reads them: the body through the bounded JSON reader, its "data"
// read as every record the panel client reads (alone and as a list), and a plan's content read
// again for the plan card's features.
#include "foundation/json_reader.h"
#include "panel/v2board_models.h"
#include "ui/views/v2board/shop/shop_pricing.h"

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>

using namespace ravik;

namespace {

template<class T>
void readAs(const Json &value) {
    (void)json::tryRead<T>(value);
    (void)json::tryRead<QList<T>>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Expected<Json> body =
        readJson(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!body)
        return 0;
    const auto inner = body->is_object() ? body->find("data") : body->end();
    const Json &value = inner != body->end() ? *inner : *body;
    (void)RemoteConfig::fromJson(*body);
    readAs<ApiEndpoint>(value);
    readAs<V2BoardUserInfo>(value);
    readAs<V2BoardSubscribe>(value);
    readAs<V2BoardOrder>(value);
    readAs<V2BoardNotice>(value);
    readAs<V2BoardCoupon>(value);
    readAs<PaymentMethod>(value);
    readAs<AppVersionInfo>(value);
    if (const auto plans = json::tryRead<QList<V2BoardPlan>>(value)) {
        for (const V2BoardPlan &plan : *plans)
            (void)shop::parseContentFeatures(plan.content);
    }
    if (const auto plan = json::tryRead<V2BoardPlan>(value))
        (void)shop::parseContentFeatures(plan->content);
    return 0;
}
