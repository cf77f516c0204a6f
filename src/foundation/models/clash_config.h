// SPDX-License-Identifier: GPL-3.0-or-later
// The Clash configuration patch the client lays over every profile, with the core's kebab-case
// JSON keys.
#pragma once

#include "foundation/models/record.h"

namespace ravik {

// The TUN device settings.
struct Tun {
    bool enable = false;
    QString device = QStringLiteral("raVIK");
    bool autoRoute = false;
    TunStack stack = TunStack::mixed;
    QList<QString> dnsHijack{QStringLiteral("any:53")};
    QList<QString> routeAddress;

    RAVIK_RECORD(Tun, RAVIK_FIELD(enable), RAVIK_FIELD(device), RAVIK_FIELD(autoRoute).withKey("auto-route"),
                 RAVIK_FIELD(stack), RAVIK_FIELD(dnsHijack).withKey("dns-hijack"),
                 RAVIK_FIELD(routeAddress).withKey("route-address"))

    // Nothing, or any failure inside, gives the default settings.
    static Tun safeFormJson(const Json &j);
    // The settings actually given to the core: automatic routes, no explicit route addresses.
    [[nodiscard]] Tun getRealTun(RouteMode routeMode) const;
};

// When the core turns to its fallback DNS servers.
struct FallbackFilter {
    bool geoip = true;
    QString geoipCode = QStringLiteral("CN");
    QList<QString> geosite{QStringLiteral("gfw")};
    QList<QString> ipcidr{QStringLiteral("240.0.0.0/4")};
    QList<QString> domain{QStringLiteral("+.google.com"), QStringLiteral("+.facebook.com"),
                          QStringLiteral("+.youtube.com")};

    RAVIK_RECORD(FallbackFilter, RAVIK_FIELD(geoip), RAVIK_FIELD(geoipCode).withKey("geoip-code"),
                 RAVIK_FIELD(geosite), RAVIK_FIELD(ipcidr), RAVIK_FIELD(domain))
};

// The core's DNS settings. Policy values, like hosts values, may list several servers separated
// by commas, semicolons or blanks; they are split when the final configuration is built.
struct Dns {
    bool enable = true;
    QString listen = QStringLiteral("0.0.0.0:1053");
    bool preferH3 = false;
    bool useHosts = true;
    bool useSystemHosts = true;
    bool respectRules = false;
    bool ipv6 = false;
    QList<QString> defaultNameserver{QStringLiteral("223.5.5.5")};
    DnsMode enhancedMode = DnsMode::fakeIp;
    QString fakeIpRange = QStringLiteral("198.18.0.1/16");
    QList<QString> fakeIpFilter{QStringLiteral("*.lan"), QStringLiteral("localhost.ptlogin2.qq.com")};
    OrderedMap<QString> nameserverPolicy{
        {QStringLiteral("www.baidu.com"), QStringLiteral("114.114.114.114")},
        {QStringLiteral("+.internal.crop.com"), QStringLiteral("10.0.0.1")},
        {QStringLiteral("geosite:cn"), QStringLiteral("https://doh.pub/dns-query")},
    };
    QList<QString> nameserver{QStringLiteral("https://doh.pub/dns-query"),
                              QStringLiteral("https://dns.alidns.com/dns-query")};
    QList<QString> fallback{QStringLiteral("tls://8.8.4.4"), QStringLiteral("tls://1.1.1.1")};
    QList<QString> proxyServerNameserver{QStringLiteral("https://doh.pub/dns-query")};
    FallbackFilter fallbackFilter;

    RAVIK_RECORD(Dns, RAVIK_FIELD(enable), RAVIK_FIELD(listen), RAVIK_FIELD(preferH3).withKey("prefer-h3"),
                 RAVIK_FIELD(useHosts).withKey("use-hosts"),
                 RAVIK_FIELD(useSystemHosts).withKey("use-system-hosts"),
                 RAVIK_FIELD(respectRules).withKey("respect-rules"), RAVIK_FIELD(ipv6),
                 RAVIK_FIELD(defaultNameserver).withKey("default-nameserver"),
                 RAVIK_FIELD(enhancedMode).withKey("enhanced-mode"),
                 RAVIK_FIELD(fakeIpRange).withKey("fake-ip-range"),
                 RAVIK_FIELD(fakeIpFilter).withKey("fake-ip-filter"),
                 RAVIK_FIELD(nameserverPolicy).withKey("nameserver-policy"), RAVIK_FIELD(nameserver),
                 RAVIK_FIELD(fallback), RAVIK_FIELD(proxyServerNameserver).withKey("proxy-server-nameserver"),
                 RAVIK_FIELD(fallbackFilter).withKey("fallback-filter"))

    // Nothing, or any failure inside (the fallback filter included), gives the default settings.
    static Dns safeDnsFromJson(const Json &j);
};

// Where the core downloads its geodata files.
struct GeoXUrl {
    QString mmdb =
        QStringLiteral("https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.metadb");
    QString asn = QStringLiteral(
        "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/GeoLite2-ASN.mmdb");
    QString geoip =
        QStringLiteral("https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.dat");
    QString geosite =
        QStringLiteral("https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geosite.dat");

    RAVIK_RECORD(GeoXUrl, RAVIK_FIELD(mmdb), RAVIK_FIELD(asn), RAVIK_FIELD(geoip), RAVIK_FIELD(geosite))

    // Nothing, or any failure inside, gives the default URLs.
    static GeoXUrl safeFormJson(const Json &j);
};

// One proxy-group definition in the profile's own form ("select", "url-test", ...). Stored with
// the patch; nothing applies it.
struct ProxyGroup {
    QString name;
    GroupType type = GroupType::Selector;
    std::optional<QList<QString>> proxies;
    std::optional<QList<QString>> use;
    std::optional<qint64> interval;
    std::optional<bool> lazy;
    std::optional<QString> url;
    std::optional<qint64> timeout;
    std::optional<qint64> maxFailedTimes;
    std::optional<QString> filter;
    std::optional<QString> excludeFilter;
    std::optional<QString> excludeType;
    Json expectedStatus; // any JSON value, as read; null when absent
    std::optional<bool> hidden;
    std::optional<QString> icon;

    static GroupType readType(const Json &j);
    static Json writeType(const GroupType &type);

    // The key of excludeFilter is "expected-filter", both ways.
    RAVIK_RECORD(ProxyGroup, RAVIK_FIELD(name).required(),
                 RAVIK_FIELD(type).required().read(&ProxyGroup::readType).write(&ProxyGroup::writeType),
                 RAVIK_FIELD(proxies), RAVIK_FIELD(use), RAVIK_FIELD(interval), RAVIK_FIELD(lazy),
                 RAVIK_FIELD(url), RAVIK_FIELD(timeout),
                 RAVIK_FIELD(maxFailedTimes).withKey("max-failed-times"), RAVIK_FIELD(filter),
                 RAVIK_FIELD(excludeFilter).withKey("expected-filter"),
                 RAVIK_FIELD(excludeType).withKey("exclude-type"),
                 RAVIK_FIELD(expectedStatus).withKey("expected-status"), RAVIK_FIELD(hidden),
                 RAVIK_FIELD(icon))
};

// The patch itself. `proxyGroups` and `rule` are stored and compared but applied by nothing.
struct ClashConfig {
    qint64 mixedPort = 7890;
    qint64 socksPort = 0;
    qint64 port = 0;
    qint64 redirPort = 0;
    qint64 tproxyPort = 0;
    Mode mode = Mode::rule;
    bool allowLan = false;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = false;
    FindProcessMode findProcessMode = FindProcessMode::always;
    qint64 keepAliveInterval = 30;
    bool unifiedDelay = true;
    bool tcpConcurrent = true;
    Tun tun;
    Dns dns;
    GeoXUrl geoXUrl;
    GeodataLoader geodataLoader = GeodataLoader::memconservative;
    QList<ProxyGroup> proxyGroups;
    QList<QString> rule;
    std::optional<QString> globalUa;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    // Host name or pattern to one address, or several separated by commas, semicolons or blanks.
    OrderedMap<QString> hosts;

    static FindProcessMode readFindProcessMode(const Json &j);
    static Tun readTun(const Json &j);
    static Dns readDns(const Json &j);
    static GeoXUrl readGeoXUrl(const Json &j);

    RAVIK_RECORD(
        ClashConfig, RAVIK_FIELD(mixedPort).withKey("mixed-port"),
        RAVIK_FIELD(socksPort).withKey("socks-port"), RAVIK_FIELD(port),
        RAVIK_FIELD(redirPort).withKey("redir-port"), RAVIK_FIELD(tproxyPort).withKey("tproxy-port"),
        RAVIK_FIELD(mode), RAVIK_FIELD(allowLan).withKey("allow-lan"),
        RAVIK_FIELD(logLevel).withKey("log-level"), RAVIK_FIELD(ipv6),
        RAVIK_FIELD(findProcessMode).withKey("find-process-mode").read(&ClashConfig::readFindProcessMode),
        RAVIK_FIELD(keepAliveInterval).withKey("keep-alive-interval"),
        RAVIK_FIELD(unifiedDelay).withKey("unified-delay"),
        RAVIK_FIELD(tcpConcurrent).withKey("tcp-concurrent"), RAVIK_FIELD(tun).read(&ClashConfig::readTun),
        RAVIK_FIELD(dns).read(&ClashConfig::readDns),
        RAVIK_FIELD(geoXUrl).withKey("geox-url").read(&ClashConfig::readGeoXUrl),
        RAVIK_FIELD(geodataLoader).withKey("geodata-loader"),
        RAVIK_FIELD(proxyGroups).withKey("proxy-groups"), RAVIK_FIELD(rule),
        RAVIK_FIELD(globalUa).withKey("global-ua"),
        RAVIK_FIELD(externalController).withKey("external-controller"), RAVIK_FIELD(hosts))
};

} // namespace ravik
