// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/models/clash_config.h"

#include "foundation/models/common.h"

namespace ravik {

Tun Tun::safeFormJson(const Json &j) {
    if (j.is_null())
        return Tun{};
    // The fallback is a whole record: one field that fails to read also discards the fields that
    // were readable.
    return json::readOr<Tun>(j, Tun{});
}

Tun Tun::getRealTun(RouteMode) const {
    // Starts from the defaults and copies field by field, so a field added to Tun keeps its
    // default here until it is copied too.
    Tun real;
    real.enable = enable;
    real.device = device;
    real.stack = stack;
    real.dnsHijack = dnsHijack;
    real.autoRoute = true;
    real.routeAddress = {};
    return real;
}

Dns Dns::safeDnsFromJson(const Json &j) {
    if (j.is_null())
        return Dns{};
    return json::readOr<Dns>(j, Dns{});
}

GeoXUrl GeoXUrl::safeFormJson(const Json &j) {
    if (j.is_null())
        return GeoXUrl{};
    return json::readOr<GeoXUrl>(j, GeoXUrl{});
}

GroupType ProxyGroup::readType(const Json &j) {
    const QString text = json::Codec<QString>::read(j);
    const auto type = parseProfileType(text);
    // An unknown type is an error here, not a fallback to Selector; the parser's returned error
    // becomes an exception.
    if (!type)
        throw JsonReadError(type.error(), false);
    return *type;
}

Json ProxyGroup::writeType(const GroupType &type) {
    switch (type) {
    case GroupType::Selector:
        return "select";
    case GroupType::URLTest:
        return "url-test";
    case GroupType::Fallback:
        return "fallback";
    case GroupType::LoadBalance:
        return "load-balance";
    case GroupType::Relay:
        return "relay";
    }
    // Reached only by a value outside the cases above, which is written like Selector.
    return "select";
}

// Never fails: anything but "off" means the core looks processes up.
FindProcessMode ClashConfig::readFindProcessMode(const Json &j) {
    // The kind is tested first because get_ref throws on anything but a string; null, a number or
    // "OFF" all give always.
    return j.is_string() && j.get_ref<const std::string &>() == "off" ? FindProcessMode::off
                                                                      : FindProcessMode::always;
}

// The three nested records must be objects; what is inside falls back to their defaults.
Tun ClashConfig::readTun(const Json &j) {
    // Null is the wrong kind here too, though safeFormJson by itself would turn it into the
    // defaults.
    if (!j.is_object())
        json::wrongKind("an object", j);
    return Tun::safeFormJson(j);
}

Dns ClashConfig::readDns(const Json &j) {
    if (!j.is_object())
        json::wrongKind("an object", j);
    return Dns::safeDnsFromJson(j);
}

GeoXUrl ClashConfig::readGeoXUrl(const Json &j) {
    if (!j.is_object())
        json::wrongKind("an object", j);
    return GeoXUrl::safeFormJson(j);
}

} // namespace ravik
