// SPDX-License-Identifier: GPL-3.0-or-later
// The client's memory over 20 applies of a large profile (10,000 proxies, 30,001 rules), as a
// user's applies run: the application controller with its worker threads, the core-event view
// and the notifiers, against the stand-in core started as a child process over the real link.
// Each apply is the controller's own (the core's parse, the assembly, "config.yaml", the core's
// set-up, then the groups and providers read back); after it the client rests for a second, as
// it would between two applies by hand, and the resident memory is read. The C library keeps
// what the worker threads freed in their own arenas: memory that is not given back shows as
// growth from apply to apply.
//
// The GUI thread's pauses are held against a yardstick of the same data on the same thread:
// yaml-cpp loading the same profile file (5 MiB of YAML, 10,000 proxies, 30,001 rules), one load
// beside each apply, the two taking turns (which goes first alternates). A pause is work the
// thread does at a stretch, as the load is, so a machine's speed and load weigh on both alike
// where a time in milliseconds would move with them; a pause in the order of the load would be a
// part of the apply's own reading or converting done on the GUI thread.
//
// Goals: the resident memory after the last apply at most 10 % above that after the first (the
// start-up's, which fills what the client keeps: the groups, the providers), and the longest
// pause of the GUI thread at most 0.25 of the yardstick's load (the median of the applies'
// ratios), both during an apply (the core's long answers are read and converted on workers) and
// while the client rests after one (whatever gives memory back runs then).
#include "controller/app_controller.h"
#include "controller/core_event_view.h"
#include "corelink/controller.h"
#include "fakes/fake_shell.h"
#include "fakes/free_port.h"
#include "fakes/quiet_system.h"
#include "foundation/memory_release.h"
#include "foundation/path.h"
#include "foundation/safe_file.h"
#include "foundation/yaml.h"
#include "large_profile.h"
#include "ratio_rounds.h"
#include "resident_memory.h"
#include "state/global_state.h"
#include "state/providers/state_hub.h"
#include "test_paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include <yaml-cpp/yaml.h>

using namespace ravik;

namespace {

// The longest pause of the GUI thread since the last `take`: the longest gap between two ticks
// of a 5 ms timer, less the 5 ms.
class PauseWatch {
public:
    PauseWatch() {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, double(m_sinceTick.nsecsElapsed()) / 1e6 - 5.0);
            m_sinceTick.restart();
        });
        m_sinceTick.start();
        m_tick.start();
    }
    double take() {
        const double longest = m_longest;
        m_longest = 0;
        m_sinceTick.restart();
        return longest;
    }

private:
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

// Runs the event loop for `ms`.
void rest(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int fail(const char *what) {
    std::printf("could not measure: %s: FAIL\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    // The client's process set-up for the C library's memory, as its start makes it.
    holdMallocThresholds();
    QCoreApplication app(argc, argv);
    // The client's own log lines would bury the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QTemporaryDir home;
    if (!home.isValid())
        return fail("no temporary home");
    setAppPath(AppPath(home.path(), QCoreApplication::applicationDirPath()));
    const fakes::FakeShell shell = fakes::FakeShell::install();
    Q_UNUSED(shell)

    const QString profileId = QStringLiteral("1700000000000");
    {
        const Expected<QByteArray> text = yaml().encode(bench::largeProfile());
        if (!text || !writeFileWhole(appPath().getProfilePath(profileId), *text).isEmpty())
            return fail("the profile file was not written");
    }

    CoreEventManager events;
    CoreService::Options options;
    options.events = &events;
    options.corePath = ravik::testing::tarnixCoreProgram();
    options.replyTimeout = 120s;
    options.onFatal = [](const QString &why) { std::printf("core link: %s\n", qPrintable(why)); };
    options.helper.stopCore = []() -> QCoro::Task<void> { co_return; };
    CoreService service(options);
    CoreController core(service);

    GlobalState state;
    state.setCoreController(core);
    Config config = state.config();
    Profile profile;
    profile.id = profileId;
    profile.label = QStringLiteral("Large");
    profile.autoUpdateDuration = std::chrono::hours(24);
    profile.lastUpdateDate = QDateTime::currentDateTime();
    config.profiles = {profile};
    config.currentProfileId = profileId;
    config.patchClashConfig.mixedPort = fakes::freePort();
    state.setConfig(config);

    StateHub hub(state);
    AppControllerServices services;
    services.hub = &hub;
    services.system = fakes::quietSystem();
    AppController controller(state, core, std::move(services));
    CoreEventView view(hub, core, controller, events);

    constexpr int applies = 20;
    constexpr double pauseLimit = 0.25;
    std::vector<double> resident;
    std::vector<double> loads;
    bench::Ratios applyPauses;
    bench::Ratios restPauses;
    PauseWatch watch;
    // The yardstick: yaml-cpp loads the profile file on this thread, in ms; 0 when it failed.
    const QByteArray profilePath = QFile::encodeName(appPath().getProfilePath(profileId));
    const auto load = [&]() -> double {
        const auto start = std::chrono::steady_clock::now();
        const YAML::Node node = YAML::LoadFile(profilePath.toStdString());
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        watch.take(); // the load is no pause of the client's
        return node["proxies"].size() == 10000 ? ms : 0.0;
    };
    // One apply, the first the start-up's (it connects the core and applies the profile), the
    // others the controller's; then it reached the core and the groups came back whole, and the
    // client rests. Its two longest pauses, during it and after it, or the failure.
    struct Pauses {
        double during = 0;
        double resting = 0;
    };
    const auto apply = [&](bool first, Pauses &pauses) -> const char * {
        state.lastSetupState.reset();
        watch.take();
        if (first) {
            QCoro::waitFor(controller.init());
            if (state.appState().coreStatus != CoreStatus::connected)
                return "the stand-in core did not start";
        } else {
            QCoro::waitFor(controller.applyProfile());
        }
        pauses.during = watch.take();
        if (!state.lastSetupState)
            return "an apply did not reach the core";
        qsizetype nodes = 0;
        for (const Group &group : state.appState().groups)
            nodes = std::max(nodes, group.all.size());
        if (nodes < 10000)
            return "the groups read back lack the profile's nodes";
        rest(1000);
        pauses.resting = watch.take();
        resident.push_back(ravik::bench::residentMiB());
        return nullptr;
    };

    // Once unmeasured: the file read from the disk, yaml-cpp's first allocations.
    if (load() <= 0)
        return fail("yaml-cpp did not load the profile");
    for (int round = 0; round < applies; ++round) {
        Pauses pauses;
        double loaded = 0;
        if (round % 2 == 1)
            loaded = load();
        if (const char *failure = apply(round == 0, pauses))
            return fail(failure);
        if (round % 2 == 0)
            loaded = load();
        if (loaded <= 0)
            return fail("yaml-cpp did not load the profile");
        loads.push_back(loaded);
        applyPauses.add(pauses.during, loaded);
        restPauses.add(pauses.resting, loaded);
    }

    std::printf("profile: 10000 proxies, 30001 rules, applied %d times through the controller against "
                "the stand-in core\n",
                applies);
    std::printf("resident memory after each apply, MiB:");
    for (const double mib : resident)
        std::printf(" %.0f", mib);
    std::printf("\n");
    const double growth = (resident.back() / resident.front() - 1.0) * 100.0;
    const bool flat = growth <= 10.0;
    std::printf("resident after apply %d vs after the first: %.0f -> %.0f MiB, %+.1f %% (goal: at most "
                "+10 %%): %s\n",
                applies, resident.front(), resident.back(), growth, flat ? "pass" : "FAIL");
    const MemoryReleaseRecord released = memoryReleaseRecord();
    std::printf("memory given back %llu times, the longest in %.1f ms (off the GUI thread)\n",
                static_cast<unsigned long long>(released.finished),
                double(released.longest.count()) / 1000.0);
    std::vector<double> sortedLoads = loads;
    std::sort(sortedLoads.begin(), sortedLoads.end());
    std::printf("yardstick: yaml-cpp loads the profile file on the GUI thread, one load beside each apply: "
                "median %.1f ms (%.1f-%.1f)\n",
                sortedLoads[sortedLoads.size() / 2], sortedLoads.front(), sortedLoads.back());
    const bool applySmooth = bench::goal("the GUI thread's longest pause during an apply / the yaml-cpp load",
                                         applyPauses, bench::Bound::atMost, pauseLimit);
    const bool smooth = bench::goal("the GUI thread's longest pause while resting after an apply / the "
                                    "yaml-cpp load",
                                    restPauses, bench::Bound::atMost, pauseLimit);

    QCoro::waitFor(core.destroy());
    for (QProcess *process : service.findChildren<QProcess *>())
        process->waitForFinished(5000);
    return flat && smooth && applySmooth ? 0 : 1;
}
