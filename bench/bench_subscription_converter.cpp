// SPDX-License-Identifier: GPL-3.0-or-later
// Converts a Base64 subscription of 10,000 mixed share links and holds the time against a
// yardstick of the same data in the same run: yaml-cpp loading the YAML the conversion produced
// (the 10,000 proxies it describes, read once, where the conversion decodes, reads each link and
// writes them). The two take turns round after round, which goes first alternating; each round
// gives its own ratio, and the figure is the median of the rounds' ratios, printed with their
// spread. Goal: the conversion at most 0.3 of the load (it measures about 0.2 beside other
// builds, so that a conversion twice as slow fails); exits with 1 when it misses it or the
// proxies did not all come back.
#include "panel/subscription_converter/subscription_converter.h"
#include "ratio_rounds.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include <yaml-cpp/yaml.h>

using ravik::SubscriptionConverter;
using namespace Qt::StringLiterals;

namespace {

constexpr int linkCount = 10000;
constexpr int rounds = 11;

QString base64(const QString &text) {
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// Six kinds of link in turn; names repeat every 2,000 links so that numbering is exercised too.
QByteArray subscription() {
    QStringList links;
    links.reserve(linkCount);
    for (int i = 0; i < linkCount; ++i) {
        const QString n = QString::number(i);
        const QString name =
            QString::fromUtf8(QUrl::toPercentEncoding(u"🇭🇰 香港 "_s + QString::number(i % 2000)));
        const QString host = u"node"_s + n + u".example.com"_s;
        switch (i % 6) {
        case 0:
            links.append(u"ss://"_s + base64(u"aes-256-gcm:pass"_s + n) + u'@' + host + u":8388#"_s + name);
            break;
        case 1:
            links.append(
                u"vmess://"_s +
                base64(
                    uR"({"v":"2","ps":")"_s + u"香港 "_s + n + uR"(","add":")"_s + host +
                    uR"(","port":"443","id":"b831381d-6324-4d53-ad4f-8cda48b3)"_s +
                    n.rightJustified(4, u'0') +
                    uR"(","aid":"0","net":"ws","type":"none","host":"cdn.example.com","path":"/ray?ed=2048","tls":"tls","sni":")"_s +
                    host + uR"("})"_s));
            break;
        case 2:
            links.append(u"vless://b831381d-6324-4d53-ad4f-8cda48b3"_s + n.rightJustified(4, u'0') + u'@' +
                         host +
                         u":443?encryption=none&security=reality&sni=www.microsoft.com&fp=chrome"
                         "&pbk=Zl9Xk0_Ab-cZl9Xk0_Ab-cZl9Xk0_Ab-cZl9Xk0_Ab&sid=6ba85179&type=tcp"
                         "&flow=xtls-rprx-vision#"_s +
                         name);
            break;
        case 3:
            links.append(u"trojan://p%40ss"_s + n + u'@' + host + u":443?sni="_s + host + u"&type=tcp#"_s +
                         name);
            break;
        case 4:
            links.append(u"hysteria2://secret"_s + n + u'@' + host + u":8443/?sni="_s + host +
                         u"&obfs=salamander&obfs-password=ob"_s + n + u'#' + name);
            break;
        default:
            links.append(u"ss://"_s +
                         base64(u"chacha20-ietf-poly1305:pw"_s + n + u"@10.0."_s +
                                QString::number(i / 250 % 250) + u'.' + QString::number(i % 250) +
                                u":8388"_s) +
                         u'#' + name);
            break;
        }
    }
    return links.join(u'\n').toUtf8().toBase64();
}

template<class F>
double timeOnce(std::vector<double> &times, F &&run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    return times.back();
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main() {
    QLoggingCategory::setFilterRules(u"ravik.converter.debug=false"_s);
    const QByteArray body = subscription();

    // Once each, unmeasured: the YAML the load reads, first allocations.
    QByteArray yaml = SubscriptionConverter::convertToClashYaml(body);
    const std::string yamlText = yaml.toStdString();
    size_t loadedProxies = YAML::Load(yamlText)["proxies"].size();

    std::vector<double> convert, load;
    const ravik::bench::Ratios ratios = ravik::bench::alternate(
        rounds,
        [&] {
            return timeOnce(convert, [&] {
                if (SubscriptionConverter::convertToClashYaml(body) != yaml)
                    yaml.clear();
            });
        },
        [&] { return timeOnce(load, [&] { loadedProxies = YAML::Load(yamlText)["proxies"].size(); }); });

    std::printf("subscription: %d links, %lld bytes of Base64 -> %lld bytes of YAML, %zu proxies read back\n",
                linkCount, static_cast<long long>(body.size()), static_cast<long long>(yaml.size()),
                loadedProxies);
    std::printf("%d alternating rounds, medians: convertToClashYaml (detect+convert) %.2f ms, yaml-cpp "
                "YAML::Load of the result %.2f ms\n",
                rounds, medianOf(convert), medianOf(load));
    const bool met = ravik::bench::goal("the conversion / yaml-cpp's load of its result", ratios,
                                        ravik::bench::Bound::atMost, 0.3);
    const bool whole = !yaml.isEmpty() && loadedProxies == size_t(linkCount);
    if (!whole)
        std::printf("the conversion changed from round to round or lost proxies: FAIL\n");
    return met && whole ? 0 : 1;
}
