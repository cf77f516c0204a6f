// SPDX-License-Identifier: GPL-3.0-or-later
// Converts a Base64 subscription of 10,000 mixed share links and prints the time beside the time
// yaml-cpp needs to load the YAML produced, in the same run.
#include "panel/subscription_converter/subscription_converter.h"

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
constexpr int rounds = 7;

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
std::vector<double> timeRounds(F &&run) {
    std::vector<double> milliseconds;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    return milliseconds;
}

} // namespace

int main() {
    QLoggingCategory::setFilterRules(u"ravik.converter.debug=false"_s);
    const QByteArray body = subscription();

    QByteArray yaml;
    const std::vector<double> convert =
        timeRounds([&] { yaml = SubscriptionConverter::convertToClashYaml(body); });

    size_t loadedProxies = 0;
    const std::string yamlText = yaml.toStdString();
    const std::vector<double> load =
        timeRounds([&] { loadedProxies = YAML::Load(yamlText)["proxies"].size(); });

    std::printf("subscription: %d links, %lld bytes of Base64 -> %lld bytes of YAML, %zu proxies read back\n",
                linkCount, static_cast<long long>(body.size()), static_cast<long long>(yaml.size()),
                loadedProxies);
    std::printf("%-34s median %8.2f ms   best %8.2f ms\n", "convertToClashYaml (detect+convert)",
                convert[rounds / 2], convert.front());
    std::printf("%-34s median %8.2f ms   best %8.2f ms\n", "yaml-cpp YAML::Load of the result",
                load[rounds / 2], load.front());
    std::printf("conversion / load (medians): %.2f\n", convert[rounds / 2] / load[rounds / 2]);
    return loadedProxies == size_t(linkCount) ? 0 : 1;
}
