// SPDX-License-Identifier: GPL-3.0-or-later
// The apply of a large profile (10,000 proxies, 30,001 rules), measured two ways:
// - as a user's apply runs: the application controller applies the current profile against the
//   stand-in core, started as a child process over the real link. That takes the core's own
//   work: it reads and parses the profile file and sends it back as a JSON line, and at the
//   set-up it reads and parses "config.yaml"; then the groups and providers are read back. The
//   stages are also timed one by one.
// - the client's own part: the same pipeline against a scripted core that answers getConfig at
//   once with a prepared line and the set-up with "" (request, reply line, parse, assembly, YAML
//   encode, "config.yaml" written, the set-up request), from a thread of its own as a real core
//   answers from its process, so that its sending is none of the client's time. This is the part
//   the client can make
//   faster, and the goal holds it against the time yaml-cpp needs only to load the same profile
//   file: the same data, parsed once, where the client's part parses the reply line, assembles,
//   encodes and writes. The load runs in a process of its own (this program, started again and
//   kept for the run, so that its allocations stay out of the client's heap), one load beside each
//   round of the client's part, the two taking turns (which goes first alternates); the figure is
//   the median of the rounds' ratios, printed with their spread.
// The client's memory over many applies is bench_apply_memory's.
#include "controller/app_controller.h"
#include "controller/core_event_view.h"
#include "corelink/controller.h"
#include "fakes/fake_core.h"
#include "fakes/fake_shell.h"
#include "fakes/free_port.h"
#include "fakes/quiet_system.h"
#include "foundation/compute/real_config.h"
#include "foundation/memory_release.h"
#include "foundation/path.h"
#include "foundation/safe_file.h"
#include "foundation/utils.h"
#include "foundation/yaml.h"
#include "large_profile.h"
#include "ratio_rounds.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "test_paths.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
#include <yaml-cpp/yaml.h>

using namespace ravik;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The yardstick's own process: for each line read, loads the file with yaml-cpp and prints the
// time in ms on a line of its own (-1 when it did not load whole).
int yamlLoadOnly(const char *path) {
    char line[16];
    while (std::fgets(line, sizeof line, stdin)) {
        const auto start = Clock::now();
        const YAML::Node node = YAML::LoadFile(path);
        const double ms = msSince(start);
        std::printf("%.3f\n", node["proxies"].size() == 10000 ? ms : -1.0);
        std::fflush(stdout);
    }
    return 0;
}

[[noreturn]] void fail(const QString &what) {
    std::printf("could not measure: %s: FAIL\n", qPrintable(what));
    std::exit(1);
}

// The most nodes a group lists.
qsizetype largestGroup(const QList<Group> &groups) {
    qsizetype nodes = 0;
    for (const Group &group : groups)
        nodes = std::max(nodes, group.all.size());
    return nodes;
}

} // namespace

int main(int argc, char **argv) {
    constexpr int runs = 15;
    if (argc == 3 && std::string(argv[1]) == "--yaml-load")
        return yamlLoadOnly(argv[2]);
    // The client's process set-up for the C library's memory, as its start makes it.
    holdMallocThresholds();
    QCoreApplication app(argc, argv);
    // The client's own log lines would bury the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QTemporaryDir home;
    if (!home.isValid())
        fail(QStringLiteral("no temporary home"));
    setAppPath(AppPath(home.path(), QCoreApplication::applicationDirPath()));
    const fakes::FakeShell shell = fakes::FakeShell::install();
    Q_UNUSED(shell)
    const QString profileId = QStringLiteral("1700000000000");
    const Json profile = bench::largeProfile();

    // The profile file, written once: the stand-in core parses it, yaml-cpp loads it as the
    // yardstick.
    const QString profilePath = appPath().getProfilePath(profileId);
    const QByteArray profileYaml = *yaml().encode(profile);
    if (!writeFileWhole(profilePath, profileYaml).isEmpty())
        fail(QStringLiteral("the profile file was not written"));

    Profile current;
    current.id = profileId;
    current.label = QStringLiteral("Large");
    current.autoUpdateDuration = std::chrono::hours(24);
    current.lastUpdateDate = QDateTime::currentDateTime();
    Config config;
    config.profiles = {current};
    config.currentProfileId = profileId;
    config.networkProps.appendSystemDns = true;
    config.patchClashConfig.mixedPort = fakes::freePort();
    config.rules = {{QStringLiteral("a"), QStringLiteral("DOMAIN-SUFFIX,ads.example,REJECT")},
                    {QStringLiteral("b"), QStringLiteral("DOMAIN,home.example,MATCH")}};

    // ---- the stand-in core behind the whole controller ----------------------------------------
    CoreEventManager events;
    CoreService::Options options;
    options.events = &events;
    options.corePath = ravik::testing::tarnixCoreProgram();
    options.replyTimeout = 120s;
    options.onFatal = [](const QString &why) { fail(QStringLiteral("the core link failed: ") + why); };
    options.helper.stopCore = []() -> QCoro::Task<void> { co_return; };
    CoreService service(options);
    CoreController core(service);
    GlobalState state;
    state.setCoreController(core);
    state.setConfig(config);
    StateHub hub(state);
    AppControllerServices services;
    services.hub = &hub;
    services.system = fakes::quietSystem();
    AppController controller(state, core, std::move(services));
    CoreEventView view(hub, core, controller, events);
    // Start-up connects the core and applies the profile once.
    QCoro::waitFor(controller.init());
    if (state.appState().coreStatus != CoreStatus::connected)
        fail(QStringLiteral("the stand-in core did not start"));

    // ---- the scripted core, for the client's own part -------------------------------------------
    // Its getConfig reply: the profile map with its rules under "rule", serialised once, so that no
    // core work is counted.
    Json data = Json::object();
    for (const auto &[key, item] : profile.items())
        data[key == "rules" ? std::string("rule") : key] = item;
    const QByteArray dataText = QByteArray::fromStdString(data.dump());
    // The scripted core sends from a thread of its own, as a real core sends from its process: its
    // copy of the megabytes into its socket is none of the client's time.
    QThread scriptedThread;
    scriptedThread.setObjectName(QStringLiteral("scripted core"));
    scriptedThread.start();
    QObject scriptedHome;
    scriptedHome.moveToThread(&scriptedThread);
    fakes::FakeCore *scripted = nullptr;
    QMetaObject::invokeMethod(
        &scriptedHome,
        [&scripted, &dataText] {
            scripted = new fakes::FakeCore;
            scripted->setHandler([&dataText](fakes::FakeCore &fake, const Json &request) {
                const std::string method = request.value("method", "");
                // Its reply goes out as it stands, the prepared data shared rather than
                // copied into a line first.
                if (method == "getConfig") {
                    fake.sendRaw("{\"method\":\"getConfig\",\"data\":");
                    fake.sendRaw(dataText);
                    fake.sendRaw(",\"id\":\"" + QByteArray::fromStdString(request.value("id", "")) +
                                 "\",\"code\":0}\n");
                } else {
                    fake.reply(request, "");
                }
            });
        },
        Qt::BlockingQueuedConnection);
    CoreEventManager scriptedEvents;
    CoreService::Options scriptedOptions;
    scriptedOptions.events = &scriptedEvents;
    scriptedOptions.helper.isRunning = []() -> QCoro::Task<bool> { co_return true; };
    scriptedOptions.helper.startCore = [scripted](QString arg) -> QCoro::Task<bool> {
        const auto port = quint16(arg.toUInt());
        QMetaObject::invokeMethod(scripted, [scripted, port] { scripted->connectTo(port); });
        co_return true;
    };
    scriptedOptions.helper.stopCore = []() -> QCoro::Task<void> { co_return; };
    CoreService scriptedService(scriptedOptions);
    CoreController scriptedCore(scriptedService);
    if (!QCoro::waitFor(scriptedCore.preload()).isEmpty())
        fail(QStringLiteral("the scripted core's link did not start"));
    GlobalState scriptedState;
    scriptedState.setCoreController(scriptedCore);
    scriptedState.setConfig(config);

    // The yardstick's process, asked for one load at a time; -1 when it gave no time.
    QProcess yardstick;
    yardstick.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--yaml-load"), profilePath});
    if (!yardstick.waitForStarted(60'000))
        fail(QStringLiteral("the yardstick's process did not start"));
    const auto yamlLoad = [&yardstick]() -> double {
        yardstick.write("\n");
        while (!yardstick.canReadLine())
            if (!yardstick.waitForReadyRead(600'000))
                return -1;
        bool ok = false;
        const double ms = yardstick.readLine().trimmed().toDouble(&ok);
        return ok ? ms : -1;
    };
    // Once unmeasured: the file read from the disk, the process's first allocations.
    if (yamlLoad() <= 0)
        fail(QStringLiteral("yaml-cpp did not load the profile"));

    std::vector<double> whole, read, assemble, encode, write, setup, readBack, own, ownRead, load;
    bench::Ratios ownToLoad;
    bench::Ratios wholeToLoad;
    qsizetype written = 0;
    for (int i = 0; i < runs; ++i) {
        // The yardstick goes first in the odd rounds, after the client's part in the even ones.
        double loaded = i % 2 == 1 ? yamlLoad() : 0;
        // The user's apply.
        state.lastSetupState.reset();
        auto start = Clock::now();
        QCoro::waitFor(controller.applyProfile());
        whole.push_back(msSince(start));
        if (!state.lastSetupState)
            fail(QStringLiteral("an apply did not reach the core"));
        if (largestGroup(state.appState().groups) < 10000)
            fail(QStringLiteral("the groups read back lack the profile's nodes"));

        // The same stages one by one.
        start = Clock::now();
        Expected<Json> parsed = QCoro::waitFor(state.getProfileConfig(profileId));
        read.push_back(msSince(start));
        if (!parsed)
            fail(parsed.error());
        RealConfigInput input;
        input.profile = std::move(parsed).value();
        input.patch = config.patchClashConfig;
        input.patch.tun = input.patch.tun.getRealTun(config.networkProps.routeMode);
        input.addedRules = state.getSetupState(profileId).addedRules;
        input.providersDir = appPath().getProvidersDirPath(profileId);
        input.defaultUa = utils().ua();
        input.appendSystemDns = true;
        start = Clock::now();
        const Expected<Json> assembled = assembleRealConfig(std::move(input));
        assemble.push_back(msSince(start));
        if (!assembled)
            fail(assembled.error());
        start = Clock::now();
        const Expected<QByteArray> text = yaml().encode(*assembled);
        encode.push_back(msSince(start));
        if (!text)
            fail(text.error());
        start = Clock::now();
        const QString failure = writeFileWhole(appPath().configFilePath(), *text);
        write.push_back(msSince(start));
        if (!failure.isEmpty())
            fail(failure);
        written = text->size();
        start = Clock::now();
        const QString refused = QCoro::waitFor(core.setupConfig(state.getSetupParams()));
        setup.push_back(msSince(start));
        if (!refused.isEmpty())
            fail(QStringLiteral("the core refused the set-up: ") + refused);
        start = Clock::now();
        const Expected<QList<Group>> groups = QCoro::waitFor(core.getProxiesGroups(
            config.appSetting.testUrl, {}, SelectedMap(current.selectedMap), config.proxiesStyle.sortType));
        const Expected<QList<ExternalProvider>> providers = QCoro::waitFor(core.getExternalProviders());
        readBack.push_back(msSince(start));
        if (!groups || largestGroup(*groups) < 10000 || !providers)
            fail(QStringLiteral("the groups or providers could not be read back"));

        // The client's own part.
        start = Clock::now();
        const Expected<QString> answer = QCoro::waitFor(
            scriptedState.setupConfig(config.patchClashConfig, scriptedState.getSetupState(profileId)));
        own.push_back(msSince(start));
        if (!answer || !answer->isEmpty())
            fail(answer ? *answer : answer.error());
        start = Clock::now();
        const Expected<Json> scriptedParsed = QCoro::waitFor(scriptedState.getProfileConfig(profileId));
        ownRead.push_back(msSince(start));
        if (!scriptedParsed)
            fail(scriptedParsed.error());
        if (i % 2 == 0)
            loaded = yamlLoad();
        if (loaded <= 0)
            fail(QStringLiteral("yaml-cpp did not load the profile"));
        load.push_back(loaded);
        ownToLoad.add(own.back(), loaded);
        wholeToLoad.add(whole.back(), loaded);
    }
    yardstick.closeWriteChannel();
    if (!yardstick.waitForFinished(60'000))
        yardstick.kill();

    std::printf(
        "profile: 10000 proxies, 30001 rules; file %.1f MiB, getConfig reply line %.1f MiB, config.yaml "
        "%.1f MiB\n",
        double(profileYaml.size()) / 1048576.0, double(dataText.size()) / 1048576.0,
        double(written) / 1048576.0);
    std::printf("median of %d runs, ms:\n", runs);
    std::printf("the apply as a user's runs (the controller against the stand-in core):\n");
    std::printf("  whole apply                   %8.1f\n", median(whole));
    std::printf("    profile from the core       %8.1f  (the core reads and parses the file, sends its "
                "line; the client parses it)\n",
                median(read));
    std::printf("    assembly                    %8.1f\n", median(assemble));
    std::printf("    YAML encode                 %8.1f\n", median(encode));
    std::printf("    write config.yaml           %8.1f\n", median(write));
    std::printf("    the core's set-up           %8.1f  (the core reads and parses config.yaml)\n",
                median(setup));
    std::printf("    groups and providers back   %8.1f\n", median(readBack));
    std::printf("the client's own part (a scripted core answers at once with a prepared line):\n");
    std::printf(
        "  whole pipeline                %8.1f  (getConfig, assembly, encode, write, set-up request)\n",
        median(own));
    std::printf("    getConfig over the link     %8.1f  (request, reply line, parse, rule list renamed)\n",
                median(ownRead));
    std::printf("yaml-cpp load only              %8.1f  (a process of its own, one load beside each round)\n",
                median(load));
    std::printf("whole apply / yaml-cpp load: %.2f (%.2f-%.2f; the core's two parses included; no goal)\n",
                wholeToLoad.median(), wholeToLoad.low(), wholeToLoad.high());
    const bool fast =
        bench::goal("the client's own pipeline / yaml-cpp load", ownToLoad, bench::Bound::atMost, 0.25);

    QCoro::waitFor(core.destroy());
    QMetaObject::invokeMethod(
        scripted, [scripted] { delete scripted; }, Qt::BlockingQueuedConnection);
    scriptedThread.quit();
    scriptedThread.wait();
    for (QProcess *process : service.findChildren<QProcess *>())
        process->waitForFinished(5000);
    return fast ? 0 : 1;
}
