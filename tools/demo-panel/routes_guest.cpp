// SPDX-License-Identifier: GPL-3.0-or-later
// The public site configuration (served on both the guest and the passport path, as panels of
// either generation do) and the panel extension's client configuration and app versions.
#include "routes.h"

namespace ravik::demo {

Json siteConfig() {
    return {{"tos_url", nullptr},
            {"is_email_verify", 1},
            {"is_invite_force", 0},
            {"email_whitelist_suffix", Json::array({"example.com", "gmail.com", "qq.com", "outlook.com"})},
            {"is_recaptcha", 0},
            {"recaptcha_site_key", nullptr},
            {"app_description", "raVIK demo panel"},
            {"app_url", nullptr},
            {"logo", nullptr}};
}

void addGuestRoutes(PanelServer &server) {
    using A = PanelServer::Access;
    const auto config = [](Call &) { return Reply::data(siteConfig()); };
    server.on("GET", QStringLiteral("/api/v1/guest/comm/config"), A::open, false, config);
    server.on("GET", QStringLiteral("/api/v1/passport/comm/config"), A::open, false, config);

    server.on("GET", QStringLiteral("/api/v1/brenvo/config"), A::open, false, [&server](Call &) {
        const std::string base = server.baseUrl().toStdString();
        return Reply::data({{"invite_url", base + "/#/register?code="},
                            {"site_url", base + "/"},
                            {"crisp_website_id", "demo-crisp-site"}});
    });

    server.on("GET", QStringLiteral("/api/v1/brenvo/getVersion"), A::open, false, [&server](Call &) {
        const std::string base = server.baseUrl().toStdString() + "/downloads/";
        return Reply::data({{"android_version", "1.0.0"},
                            {"android_download_url", base + "raVIK.apk"},
                            {"windows_version", "0.2.0"},
                            {"windows_download_url", base + "raVIK-setup.exe"},
                            {"macos_version", "0.2.0"},
                            {"macos_download_url", base + "raVIK.dmg"}});
    });
}

} // namespace ravik::demo
