// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/request/ip_service.h"

#include "foundation/json_reader.h"

namespace ravik {

// Parses one service's answer by that service's own key names and lists the built-in services, so
// that differing JSON shapes end as the same two texts. Nothing is kept between calls.
Expected<IpInfo> IpService::read(const QByteArray &body) const {
    // A body that does not parse becomes a null value, which the object check below turns into a
    // missing text.
    const Json json = readJson(QByteArrayView(body)).valueOr(Json());
    const auto text = [&json](const QString &key) -> std::optional<QString> {
        if (!json.is_object())
            return std::nullopt;
        const auto it = json.find(key.toStdString());
        if (it == json.end() || !it->is_string())
            return std::nullopt;
        return json::toQString(*it);
    };
    const auto ip = text(ipKey);
    const auto countryCode = text(countryCodeKey);
    // Both texts must be present: with the keys ip and cc, a body holding ip and country_code
    // gives the error. An empty string still counts as present.
    if (!ip || !countryCode)
        return unexpected(QStringLiteral("invalid json"));
    return IpInfo{*ip, *countryCode};
}

QList<IpService> defaultIpServices() {
    const auto service = [](const char *url, const char *ipKey, const char *countryKey) {
        return IpService{QUrl(QString::fromLatin1(url)), QString::fromLatin1(ipKey),
                         QString::fromLatin1(countryKey)};
    };
    return {
        service("https://ipwho.is/", "ip", "country_code"),
        service("https://api.myip.com/", "ip", "cc"),
        service("https://ipapi.co/json", "ip", "country_code"),
        service("https://ident.me/json", "ip", "cc"),
        service("http://ip-api.com/json", "query", "countryCode"),
        service("https://api.ip.sb/geoip", "ip", "country_code"),
        service("https://ipinfo.io/json", "ip", "country"),
    };
}

} // namespace ravik
