// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/v2board_models.h"

#include <QRegularExpression>
#include <QUrl>

namespace ravik {

namespace {

// Anchored at the start only: "1.2.3.4.example" counts as an address too, as it always has.
bool startsWithDottedQuad(const QString &host) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+"));
    return pattern.match(host).hasMatch();
}

// `json` must be an object that has "url", as `fromJson` has checked; `at` would throw without the
// key.
Expected<RemoteConfig> readLegacy(const Json &json) {
    const Json &urls = json.at("url");
    if (!urls.is_array())
        return unexpected(
            QStringLiteral("\"url\": expected a list, got %1").arg(QLatin1StringView(urls.type_name())));
    std::optional<QString> host;
    // Null is treated like an absent host, and both leave every endpoint without one.
    if (const auto it = json.find("host"); it != json.end() && !it->is_null()) {
        if (!it->is_string())
            return unexpected(
                QStringLiteral("\"host\": expected a text, got %1").arg(QLatin1StringView(it->type_name())));
        host = json::toQString(*it);
    }
    RemoteConfig config;
    for (const Json &item : urls) {
        if (!item.is_string())
            return unexpected(
                QStringLiteral("\"url\": expected texts, got %1").arg(QLatin1StringView(item.type_name())));
        ApiEndpoint endpoint;
        endpoint.url = json::toQString(item);
        // Strict mode refuses a malformed address instead of repairing it. The endpoint keeps the
        // text as it was sent.
        const QUrl parsed(endpoint.url, QUrl::StrictMode);
        if (!parsed.isValid())
            return unexpected(QStringLiteral("\"url\": an element is not a valid address"));
        endpoint.type =
            startsWithDottedQuad(parsed.host()) ? QStringLiteral("direct_ip") : QStringLiteral("standard");
        endpoint.host = host;
        config.endpoints.append(std::move(endpoint));
    }
    return config;
}

} // namespace

Expected<RemoteConfig> RemoteConfig::fromJson(const Json &json) {
    if (!json.is_object())
        return unexpected(
            QStringLiteral("expected an object, got %1").arg(QLatin1StringView(json.type_name())));
    // This form wins when both keys are present. If it cannot be read, the whole read fails and
    // "url" is not tried.
    if (json.contains("endpoints")) {
        Expected<QList<ApiEndpoint>> endpoints = json::tryRead<QList<ApiEndpoint>>(json.at("endpoints"));
        if (!endpoints)
            return unexpected(QStringLiteral("\"endpoints\": ") + endpoints.error());
        return RemoteConfig{std::move(endpoints).value()};
    }
    if (json.contains("url"))
        return readLegacy(json);
    return RemoteConfig{};
}

Json RemoteConfig::toJson() const {
    // Starts as a list, so that no endpoints are written as [] and not as null.
    Json list = Json::array();
    for (const ApiEndpoint &endpoint : endpoints)
        list.push_back(endpoint.toJson());
    Json out = Json::object();
    out["endpoints"] = std::move(list);
    return out;
}

} // namespace ravik
