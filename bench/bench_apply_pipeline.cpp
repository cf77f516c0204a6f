// SPDX-License-Identifier: GPL-3.0-or-later
// The apply pipeline on a large profile (10,000 proxies, 30,000 rules), as the client runs it:
// the core's getConfig reply read from the real loopback link (a scripted core sends a prepared
// line), the final configuration assembled, encoded as YAML and written as "config.yaml", then
// the set-up request; printed beside the time yaml-cpp needs only to load the same profile file,
// measured in a process of its own (this program, started again) so that its memory stays out of
// the pipeline's. The stages are also timed one by one. The resident memory after each of 20
// applies is printed: an apply must not leave memory behind.
#include "corelink/controller.h"
#include "fakes/fake_core.h"
#include "foundation/compute/real_config.h"
#include "foundation/path.h"
#include "foundation/safe_file.h"
#include "foundation/yaml.h"
#include "large_nodes.h"
#include "state/global_state.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
#include <yaml-cpp/yaml.h>

using namespace ravik;
using Clock = std::chrono::steady_clock;

namespace {

// The profile as a subscription file holds it; the core's parsed form names the rules "rule".
Json largeProfile() {
    Json config = Json::object();
    config["mixed-port"] = 7890;
    config["allow-lan"] = false;
    config["mode"] = "rule";
    config["log-level"] = "info";
    config["dns"] = {{"enable", true},
                     {"ipv6", false},
                     {"enhanced-mode", "fake-ip"},
                     {"nameserver", {"https://doh.pub/dns-query", "https://dns.alidns.com/dns-query"}},
                     {"fallback", Json::array()}};
    config["sniffer"] = {
        {"enable", true},
        {"sniff", {{"TLS", {{"ports", {443, 8443}}}}, {"HTTP", {{"ports", {80, "8080-8880"}}}}}}};
    ravik::bench::addLargeNodes(config);
    config["proxy-providers"] = {
        {"remote", {{"type", "http"}, {"url", "https://sub.example.com/list.yaml"}, {"interval", 3600}}}};
    config["rule-providers"] = {
        {"ads", {{"type", "http"}, {"behavior", "domain"}, {"url", "https://rules.example.com/ads.yaml"}}}};
    Json rules = Json::array();
    for (int i = 0; i < 30000; ++i) {
        switch (i % 3) {
        case 0:
            rules.push_back("DOMAIN-SUFFIX,site" + std::to_string(i) + ".example.com,Proxy");
            break;
        case 1:
            rules.push_back("IP-CIDR,10." + std::to_string(i % 256) + ".0.0/16,DIRECT,no-resolve");
            break;
        default:
            rules.push_back("DOMAIN-KEYWORD,keyword" + std::to_string(i) + ",Auto");
            break;
        }
    }
    rules.push_back("MATCH,Proxy");
    config["rules"] = std::move(rules);
    return config;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The process's resident memory now, in MiB.
double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The yardstick's own process: loads the file with yaml-cpp `runs` times and prints each time in
// ms on a line of its own.
int yamlLoadOnly(const char *path, int runs) {
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const YAML::Node node = YAML::LoadFile(path);
        const double ms = msSince(start);
        if (node["proxies"].size() != 10000)
            return 1;
        std::printf("%.3f\n", ms);
    }
    return 0;
}

void fail(const QString &what) {
    std::fprintf(stderr, "apply failed: %s\n", qPrintable(what));
    std::exit(1);
}

} // namespace

int main(int argc, char **argv) {
    constexpr int runs = 7;
    if (argc == 3 && std::string(argv[1]) == "--yaml-load")
        return yamlLoadOnly(argv[2], runs);
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    setAppPath(AppPath(home.path(), QCoreApplication::applicationDirPath()));
    const QString profileId = QStringLiteral("1700000000000");
    const Json profile = largeProfile();

    // The profile file, written once; yaml-cpp loads it as the yardstick.
    const QString profilePath = appPath().getProfilePath(profileId);
    const QByteArray profileYaml = *yaml().encode(profile);
    if (!writeFileWhole(profilePath, profileYaml).isEmpty())
        return 1;

    // The core's reply data: the profile map with its rules under "rule", serialised once, so
    // the core's own encoding is not counted.
    Json data = Json::object();
    for (const auto &[key, item] : profile.items())
        data[key == "rules" ? std::string("rule") : key] = item;
    const QByteArray dataText = QByteArray::fromStdString(data.dump());

    // The link: the client listens, the scripted core connects back through the helper hook.
    CoreEventManager events;
    fakes::FakeCore core;
    CoreService::Options options;
    options.events = &events;
    options.helper.isRunning = []() -> QCoro::Task<bool> { co_return true; };
    options.helper.startCore = [&core](QString arg) -> QCoro::Task<bool> {
        core.connectTo(quint16(arg.toUInt()));
        co_return true;
    };
    options.helper.stopCore = []() -> QCoro::Task<void> { co_return; };
    CoreService service(options);
    CoreController controller(service);
    core.setHandler([&dataText](fakes::FakeCore &fake, const Json &request) {
        const std::string method = request.value("method", "");
        if (method == "getConfig")
            fake.sendRaw("{\"method\":\"getConfig\",\"data\":" + dataText + ",\"id\":\"" +
                         QByteArray::fromStdString(request.value("id", "")) + "\",\"code\":0}\n");
        else
            fake.reply(request, "");
    });
    if (!QCoro::waitFor(controller.preload()).isEmpty())
        fail(QStringLiteral("the link did not start"));

    Profile current;
    current.id = profileId;
    current.autoUpdateDuration = std::chrono::hours(24);
    Config config;
    config.profiles = {current};
    config.currentProfileId = profileId;
    config.networkProps.appendSystemDns = true;
    config.rules = {{QStringLiteral("a"), QStringLiteral("DOMAIN-SUFFIX,ads.example,REJECT")},
                    {QStringLiteral("b"), QStringLiteral("DOMAIN,home.example,MATCH")}};
    GlobalState state;
    state.setCoreController(controller);
    state.setConfig(config);

    // The whole apply: read, assemble, encode, write, set up.
    const auto apply = [&] {
        const Expected<QString> answer =
            QCoro::waitFor(state.setupConfig(config.patchClashConfig, state.getSetupState(profileId)));
        if (!answer || !answer->isEmpty())
            fail(answer ? *answer : answer.error());
    };

    constexpr int applies = 20;
    std::vector<double> whole, read, assemble, encode, write, load;
    std::vector<double> resident;
    qsizetype written = 0;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        apply();
        whole.push_back(msSince(start));
        resident.push_back(residentMiB());

        // The same stages one by one.
        start = Clock::now();
        Expected<Json> parsed = QCoro::waitFor(state.getProfileConfig(profileId));
        read.push_back(msSince(start));
        if (!parsed)
            fail(parsed.error());
        RealConfigInput input;
        input.profile = std::move(parsed).value();
        input.patch.tun = input.patch.tun.getRealTun(RouteMode::config);
        input.addedRules = state.getSetupState(profileId).addedRules;
        input.providersDir = appPath().getProvidersDirPath(profileId);
        input.defaultUa = QStringLiteral("raVIK/v1.2.0 clash-verge Platform/windows");
        input.appendSystemDns = true;
        start = Clock::now();
        const Expected<Json> assembled = assembleRealConfig(std::move(input));
        assemble.push_back(msSince(start));
        if (!assembled)
            fail(assembled.error());
        start = Clock::now();
        const Expected<QByteArray> text = yaml().encode(*assembled);
        encode.push_back(msSince(start));
        start = Clock::now();
        const QString failure = writeFileWhole(appPath().configFilePath(), *text);
        write.push_back(msSince(start));
        if (!failure.isEmpty())
            fail(failure);
        written = text->size();
    }
    for (int i = runs; i < applies; ++i) {
        apply();
        resident.push_back(residentMiB());
    }

    // The yardstick, in a process of its own.
    QProcess yardstick;
    yardstick.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--yaml-load"), profilePath});
    if (!yardstick.waitForFinished(600'000) || yardstick.exitCode() != 0)
        fail(QStringLiteral("yaml-cpp did not load the profile"));
    for (const QByteArray &line : yardstick.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            load.push_back(line.toDouble());
    if (load.empty())
        fail(QStringLiteral("yaml-cpp printed no time"));

    std::printf(
        "profile: 10000 proxies, 30001 rules; file %.1f MiB, reply line %.1f MiB, config.yaml %.1f MiB\n",
        double(profileYaml.size()) / 1048576.0, double(dataText.size()) / 1048576.0,
        double(written) / 1048576.0);
    std::printf("median of %d runs, ms:\n", runs);
    std::printf("  whole apply pipeline      %8.1f\n", median(whole));
    std::printf("    getConfig over the link %8.1f  (request, reply line, parse, rule list renamed)\n",
                median(read));
    std::printf("    assembly                %8.1f\n", median(assemble));
    std::printf("    YAML encode             %8.1f\n", median(encode));
    std::printf("    write config.yaml       %8.1f\n", median(write));
    std::printf("  yaml-cpp load only        %8.1f  (a process of its own)\n", median(load));
    const double ratio = median(whole) / median(load);
    std::printf("whole pipeline / yaml-cpp load: %.2f (goal: at most 0.25): %s\n", ratio,
                ratio <= 0.25 ? "pass" : "FAIL");
    std::printf("resident memory after each apply, MiB:");
    for (const double mib : resident)
        std::printf(" %.0f", mib);
    std::printf("\n");
    return 0;
}
