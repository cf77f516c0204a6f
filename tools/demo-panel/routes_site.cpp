// SPDX-License-Identifier: GPL-3.0-or-later
// What the panel serves beside its API: the remote configuration with a dead endpoint first, the
// website list, the subscription (Clash YAML with its quota header, or Base64 share links), the
// payment-method icons and a download page.
#include "routes.h"

#include <QByteArray>
#include <QUrl>
#include <algorithm>

namespace ravik::demo {

namespace {

// A 16 x 16 PNG: the raster payment-method icon.
const char rasterIcon[] = "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR4nGOY/6KAJMQwqmFUw/"
                          "DVAACXLvcQFW2srwAAAABJRU5ErkJggg==";

// Plain text, served as it stands, unlike the raster icon, which is decoded from Base64 first.
const char vectorIcon[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><rect width=\"24\" "
    "height=\"24\" rx=\"5\" fill=\"#9FE870\"/><path d=\"M6 12l4 4 8-8\" stroke=\"#163300\" "
    "stroke-width=\"2.5\" fill=\"none\"/></svg>";

// A JSON string is also a valid double-quoted YAML scalar, so dump() supplies both the quotes and
// the escapes.
std::string yamlText(const std::string &text) {
    return Json(text).dump();
}

// Account 7 signs in to both proxies as u7 with its uuid as the password. The name is only a
// letter and digits and needs no quotes; the uuid goes through yamlText().
QByteArray clashYaml(const Json &user, ProxyPorts ports) {
    const std::string name = "u" + std::to_string(user["id"].get<qint64>());
    const std::string password = yamlText(user["uuid"].get<std::string>());
    std::string yaml = "proxies:\n";
    yaml += "  - {name: \"Demo HTTP\", type: http, server: 127.0.0.1, port: " + std::to_string(ports.http) +
            ", username: " + name + ", password: " + password + "}\n";
    yaml +=
        "  - {name: \"Demo SOCKS5\", type: socks5, server: 127.0.0.1, port: " + std::to_string(ports.socks) +
        ", username: " + name + ", password: " + password + ", udp: false}\n";
    // Names tie the parts together: the group lists the two proxies exactly as spelled above, and
    // the final rule sends all traffic to the group "Demo". Renaming one of them means renaming it
    // in each place.
    yaml += "proxy-groups:\n"
            "  - {name: \"Demo\", type: select, proxies: [\"Demo HTTP\", \"Demo SOCKS5\", DIRECT]}\n"
            "rules:\n"
            "  - MATCH,Demo\n";
    return QByteArray::fromStdString(yaml);
}

// Share links of the kinds the client's converter reads; they point at the demo's ports but are
// for the conversion road only (the stand-in core does not speak these protocols).
QByteArray shareLinks(const Json &user, ProxyPorts ports) {
    // The uuid serves as the password of the first two links and as the id of the VMess one.
    // Shadowsocks takes the SOCKS port, the other two the HTTP port.
    const QByteArray uuid = QByteArray::fromStdString(user["uuid"].get<std::string>());
    const QByteArray http = QByteArray::number(ports.http);
    const QByteArray socks = QByteArray::number(ports.socks);
    // The method and password use the URL-safe alphabet without padding, because "+", "/" and "="
    // have meanings of their own in a URL.
    const QByteArray ss = "ss://" +
                          QByteArray("aes-128-gcm:" + uuid)
                              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
                          "@127.0.0.1:" + socks + "#Demo%20SS";
    const QByteArray trojan = "trojan://" + uuid + "@127.0.0.1:" + http + "?sni=localhost#Demo%20Trojan";
    // Assembled by hand without escaping, so the uuid must not contain quotes or backslashes. The
    // port is written as a string, not a number.
    const QByteArray vmessJson = "{\"v\":\"2\",\"ps\":\"Demo VMess\",\"add\":\"127.0.0.1\",\"port\":\"" +
                                 http + "\",\"id\":\"" + uuid +
                                 "\",\"aid\":\"0\",\"net\":\"tcp\",\"type\":\"none\",\"tls\":\"\"}";
    // The VMess JSON ends up encoded twice: once for its own link and once more with the whole
    // list.
    const QByteArray links = ss + "\n" + trojan + "\nvmess://" + vmessJson.toBase64() + "\n";
    return links.toBase64();
}

} // namespace

// The handlers outlive this call, so the subscription handler captures the ports by value, while
// the server and its state are captured by reference and must outlive the handlers.
void addSiteRoutes(PanelServer &server, ProxyPorts ports) {
    PanelState &state = server.state();
    using A = PanelServer::Access;

    server.on("GET", QStringLiteral("/config.json"), A::open, false, [&server](Call &) {
        const std::string dead = server.deadEndpointUrl().toStdString();
        const std::string live = server.baseUrl().toStdString();
        // Checked first, so it wins when the legacy scenario is on as well.
        if (server.scenario(Scenario::emptyConfig))
            return Reply::json({{"endpoints", Json::array()}});
        // The legacy form holds a plain array of addresses under "url" instead of a list of
        // endpoint objects. The dead address comes first here too, so a client has to move on to
        // the second.
        if (server.scenario(Scenario::legacyConfig))
            return Reply::json({{"url", {dead, live}}, {"host", nullptr}});
        return Reply::json(
            {{"endpoints",
              {{{"type", "direct_ip"}, {"url", dead}, {"host", nullptr}, {"desc", "offline line"}},
               {{"type", "direct_ip"}, {"url", live}, {"host", nullptr}, {"desc", "demo line"}}}}});
    });

    server.on("GET", QStringLiteral("/domain.json"), A::open, false, [&server](Call &) {
        // The entries differ in form: one colour has a leading "#", one has none, and the last has
        // neither icon nor colour, so a client meets all three cases.
        return Reply::json(Json::array({
            {{"name", "Demo panel"},
             {"url", server.baseUrl().toStdString() + "/"},
             {"icon", "mdi:web"},
             {"color", "#9FE870"}},
            {{"name", "Status"},
             {"url", "https://example.com/status"},
             {"icon", "mdi:pulse"},
             {"color", "FFA502"}},
            {{"name", "Help"}, {"url", "https://example.org/help"}, {"icon", nullptr}, {"color", nullptr}},
        }));
    });

    // The subscription reads its "flag" before the User-Agent, as the panel does: Clash clients
    // get YAML with the quota header, anything else the Base64 share links without it.
    server.on(
        "GET", QStringLiteral("/api/v1/client/subscribe"), A::open, false,
        [&server, &state, ports](Call &call) {
            const std::string token = call.text("token", 64);
            const Json *user = state.userBySubscribeToken(token);
            // Answers with a plain 403 message instead of going through refuse() as the account
            // routes do.
            if (!user)
                return Reply::message(403, "token is error");
            const std::optional<std::string> given = call.optionalText("flag", 64);
            // A given flag decides alone: a flag without "clash" yields share links even when the
            // User-Agent names Clash. Lower case makes "Clash" and "clash" equal.
            const QString flag =
                (given ? QString::fromStdString(*given) : QString::fromUtf8(call.userAgent)).toLower();
            Reply reply;
            reply.contentType = "text/plain; charset=utf-8";
            if (flag.contains(QStringLiteral("clash")) && !server.scenario(Scenario::shareLinks)) {
                reply.body = clashYaml(*user, ports);
                // One byte more than a proxy core reads as a profile (8 MiB), as a comment.
                if (server.scenario(Scenario::hugeSubscription)) {
                    // 8,388,609 bytes in all, counting the YAML already in the body.
                    constexpr qsizetype huge = 8 * 1024 * 1024 + 1;
                    // The line break ends the last rule and "#" starts a comment, so the profile
                    // stays valid YAML and only its size is out of the ordinary. The filler has no
                    // line break that would end the comment.
                    reply.body += "\n#";
                    // Measured after "\n#" was added, so the body ends at exactly the intended
                    // size. The floor of 0 guards against a negative count if the YAML were
                    // already larger.
                    reply.body.append(QByteArray(std::max<qsizetype>(0, huge - reply.body.size()), 'x'));
                }
                // The header carries numbers only, so an account without an expiry date, stored as
                // null, is sent as 0.
                const qint64 expire =
                    (*user)["expired_at"].is_null() ? 0 : (*user)["expired_at"].get<qint64>();
                // Usage and quota are sent in bytes as stored: 100 up and 200 down of a 1 GiB plan
                // reads "upload=100; download=200; total=1073741824", followed by the expiry.
                reply.headers.append(
                    qMakePair(QByteArray("subscription-userinfo"),
                              QByteArray::fromStdString(
                                  "upload=" + std::to_string((*user)["u"].get<qint64>()) +
                                  "; download=" + std::to_string((*user)["d"].get<qint64>()) +
                                  "; total=" + std::to_string((*user)["transfer_enable"].get<qint64>()) +
                                  "; expire=" + std::to_string(expire))));
                reply.headers.append(qMakePair(QByteArray("profile-update-interval"), QByteArray("24")));
            } else {
                reply.body = shareLinks(*user, ports);
            }
            return reply;
        });

    server.on("GET", QStringLiteral("/assets/demo-pay.svg"), A::open, false, [](Call &) {
        Reply reply;
        reply.contentType = "image/svg+xml";
        // The text ends at the first zero byte, which suits an SVG.
        reply.body = QByteArray(vectorIcon);
        return reply;
    });
    server.on("GET", QStringLiteral("/assets/demo-qr.png"), A::open, false, [](Call &) {
        Reply reply;
        reply.contentType = "image/png";
        // A PNG contains zero bytes that would cut a C string short, hence Base64 in the source
        // and decoding here.
        reply.body = QByteArray::fromBase64(QByteArray(rasterIcon));
        return reply;
    });
    // The download addresses that getVersion hands out start with this path, so they lead to this
    // page rather than to a file.
    server.on(
        "GET", QStringLiteral("/downloads/"), A::open, false,
        [](Call &) {
            return Reply::html(
                QStringLiteral("<!doctype html><html><body><h1>raVIK downloads</h1>"
                               "<p>The demo panel has no installers; build the client from its sources.</p>"
                               "</body></html>"));
        },
        true);
}

} // namespace ravik::demo
