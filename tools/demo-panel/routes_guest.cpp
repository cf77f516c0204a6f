// SPDX-License-Identifier: GPL-3.0-or-later
// The public site configuration (served on both the guest and the passport path, as panels of
// either generation do) and the panel extension's client configuration and app versions.
#include "routes.h"

namespace ravik::demo {

// Builds the site settings, links and app versions that clients ask the demo for. siteConfig() is
// shared: the sign-up code reads its domain list too, so the e-mail domains that are published and
// those that are enforced come from one place. The handlers ask server.scenario() and
// server.baseUrl() on each request, not at registration, so an answer follows the scenario in
// force at that moment. Nothing here reads or changes the panel state.
Json siteConfig(bool emailWhitelist) {
    Json suffixes = Json::array();
    if (emailWhitelist)
        suffixes = Json::array({"example.com", "gmail.com", "qq.com", "outlook.com"});
    return {{"tos_url", nullptr},
            {"is_email_verify", 1},
            {"is_invite_force", 0},
            {"email_whitelist_suffix", suffixes},
            {"is_recaptcha", 0},
            {"recaptcha_site_key", nullptr},
            {"app_description", "raVIK demo panel"},
            {"app_url", nullptr},
            {"logo", nullptr}};
}

void addGuestRoutes(PanelServer &server) {
    using A = PanelServer::Access;
    const auto config = [&server](Call &) {
        return Reply::data(siteConfig(!server.scenario(Scenario::openEmail)));
    };
    // Both paths get a copy of one handler, so their answers cannot drift apart.
    server.on("GET", QStringLiteral("/api/v1/guest/comm/config"), A::open, false, config);
    server.on("GET", QStringLiteral("/api/v1/passport/comm/config"), A::open, false, config);

    server.on("GET", QStringLiteral("/api/v1/brenvo/config"), A::open, false, [&server](Call &) {
        const std::string base = server.baseUrl().toStdString();
        return Reply::data({{"invite_url", base + "/#/register?code="},
                            {"site_url", base + "/"},
                            {"crisp_website_id",
                             server.scenario(Scenario::oddChatId) ? "demo&site#1/x?y" : "demo-crisp-site"}});
    });

    server.on("GET", QStringLiteral("/api/v1/brenvo/getVersion"), A::open, false, [&server](Call &) {
        const std::string base = server.baseUrl().toStdString() + "/downloads/";
        // Built anew for each request, so the scenario edits below never carry over into the next
        // answer.
        Json versions = {
            {"android_version", "1.0.0"}, {"android_download_url", base + "raVIK.apk"},
            {"windows_version", "0.2.0"}, {"windows_download_url", base + "raVIK-setup.exe"},
            {"macos_version", "0.2.0"},   {"macos_download_url", base + "raVIK.dmg"},
            {"linux_version", "0.2.0"},   {"linux_download_url", base + "raVIK-x86_64.AppImage"}};
        const bool offered = server.scenario(Scenario::newVersion) ||
                             server.scenario(Scenario::versionWithoutUrl) ||
                             server.scenario(Scenario::scriptDownload);
        // Every desktop build is newer at once; each client reads the keys of its own system.
        for (const char *system : {"windows", "linux"}) {
            const std::string version = std::string(system) + "_version";
            const std::string url = std::string(system) + "_download_url";
            if (offered)
                versions[version] = "9.9.9";
            // The order of these two steps matters when scenarios are combined: with
            // versionWithoutUrl and scriptDownload both on, the key is erased here and put back by
            // the next step, so the client gets the script address.
            if (server.scenario(Scenario::versionWithoutUrl))
                versions.erase(url);
            if (server.scenario(Scenario::scriptDownload))
                versions[url] = "javascript:alert(document.cookie)";
        }
        return Reply::data(versions);
    });
}

} // namespace ravik::demo
