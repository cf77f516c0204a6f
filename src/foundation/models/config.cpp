// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/models/config.h"

namespace ravik {

QList<DashboardWidget> defaultDashboardWidgets() {
    return {DashboardWidget::networkSpeed, DashboardWidget::systemProxyButton, DashboardWidget::tunButton,
            DashboardWidget::outboundMode, DashboardWidget::networkDetection,  DashboardWidget::trafficUsage,
            DashboardWidget::intranetIp};
}

QList<DashboardWidget> dashboardWidgetsSafeFormJson(const Json &j) {
    if (j.is_null())
        return defaultDashboardWidgets();
    return json::readOr<QList<DashboardWidget>>(j, defaultDashboardWidgets());
}

// The list itself must be an array; its elements fall back as a whole.
QList<DashboardWidget> AppSettingProps::readDashboardWidgets(const Json &j) {
    if (!j.is_array())
        json::wrongKind("a list", j);
    return dashboardWidgetsSafeFormJson(j);
}

QList<QString> NetworkProps::defaultBypassDomain() {
    // "172.2*" stands as it is: it covers 172.20 to 172.29 (and more) with one pattern.
    return {QStringLiteral("*zhihu.com"),     QStringLiteral("*zhimg.com"),
            QStringLiteral("*jd.com"),        QStringLiteral("100ime-iat-api.xfyun.cn"),
            QStringLiteral("*360buyimg.com"), QStringLiteral("localhost"),
            QStringLiteral("*.local"),        QStringLiteral("127.*"),
            QStringLiteral("10.*"),           QStringLiteral("172.16.*"),
            QStringLiteral("172.17.*"),       QStringLiteral("172.18.*"),
            QStringLiteral("172.19.*"),       QStringLiteral("172.2*"),
            QStringLiteral("172.30.*"),       QStringLiteral("172.31.*"),
            QStringLiteral("192.168.*")};
}

QList<qint64> ThemeProps::defaultPrimaryColors() {
    return {0xFF9FE870, 0xFF64B5F6, 0xFFFFB74D, 0xFFBA68C8, 0xFF4CAF50, 0xFF42A5F5, 0xFFFF7043};
}

ThemeProps ThemeProps::safeFromJson(const Json &j) {
    if (j.is_null())
        return defaultThemeProps();
    return json::readOr<ThemeProps>(j, defaultThemeProps());
}

ThemeProps defaultThemeProps() {
    ThemeProps theme;
    theme.primaryColor = 0xFF9FE870;
    return theme;
}

std::optional<Script> getScript(const QList<Script> &scripts, const std::optional<QString> &id) {
    if (!id)
        return std::nullopt;
    for (const Script &script : scripts)
        if (script.id == *id)
            return script;
    return std::nullopt;
}

ThemeProps Config::readThemeProps(const Json &j) {
    if (!j.is_object())
        json::wrongKind("an object", j);
    return ThemeProps::safeFromJson(j);
}

// Earlier versions kept the password in the clear under "password"; it is still taken from there
// (and moved to protected storage by the next save).
std::optional<DAV> Config::readDav(const Json &j) {
    DAV dav = json::readRecord<DAV>(j);
    const auto it = j.find("password");
    if (it != j.end() && it->is_string())
        dav.password = json::toQString(*it);
    return dav;
}

Expected<Config> Config::compatibleFromJson(Json j) {
    if (!j.is_object())
        return unexpected(QStringLiteral("expected an object, got %1").arg(QLatin1StringView(j.type_name())));
    // The rewrite stops at its first failure and keeps what it changed so far; the read below
    // then goes on as if the remaining old keys were not there.
    const auto holds = [&](const char *key) {
        const auto it = j.find(key);
        return it != j.end() && !it->is_null();
    };
    [&] {
        if (holds("accessControl")) {
            Json &accessControl = j["accessControl"];
            if (!accessControl.is_object())
                return;
            const auto flag = j.find("isAccessControl");
            accessControl["enable"] = flag == j.end() ? Json(nullptr) : *flag;
            if (holds("vpnProps")) {
                Json &vpnProps = j["vpnProps"];
                if (!vpnProps.is_object())
                    return;
                vpnProps["accessControl"] = accessControl;
            }
        }
        if (!holds("scripts") && holds("scriptProps")) {
            const Json &scriptProps = j["scriptProps"];
            if (!scriptProps.is_object())
                return;
            const auto scripts = scriptProps.find("scripts");
            j["scripts"] = scripts == scriptProps.end() ? Json(nullptr) : *scripts;
        }
    }();
    return fromJson(j);
}

std::optional<Profile> Config::currentProfile() const {
    if (!currentProfileId)
        return std::nullopt;
    return getProfile(profiles, *currentProfileId);
}

} // namespace ravik
