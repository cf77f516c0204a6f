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
// Goals: the resident memory after the last apply at most 10 % above that after the first (the
// start-up's, which fills what the client keeps: the groups, the providers), and no pause of the
// GUI thread longer than 100 ms, neither during an apply (the core's long answers are read and
// converted on workers) nor while the client rests after one (whatever gives memory back runs
// then).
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
#include <cstdio>
#include <vector>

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
    std::vector<double> resident;
    double longestPause = 0;
    double longestApplyPause = 0;
    PauseWatch watch;
    // After each apply: it reached the core and the groups came back whole; the client rests.
    const auto settle = [&]() -> const char * {
        longestApplyPause = std::max(longestApplyPause, watch.take());
        if (!state.lastSetupState)
            return "an apply did not reach the core";
        qsizetype nodes = 0;
        for (const Group &group : state.appState().groups)
            nodes = std::max(nodes, group.all.size());
        if (nodes < 10000)
            return "the groups read back lack the profile's nodes";
        rest(1000);
        longestPause = std::max(longestPause, watch.take());
        resident.push_back(ravik::bench::residentMiB());
        return nullptr;
    };

    // The first apply is the start-up's: it connects the core and applies the profile.
    watch.take();
    QCoro::waitFor(controller.init());
    if (state.appState().coreStatus != CoreStatus::connected)
        return fail("the stand-in core did not start");
    if (const char *failure = settle())
        return fail(failure);
    while (int(resident.size()) < applies) {
        state.lastSetupState.reset();
        watch.take();
        QCoro::waitFor(controller.applyProfile());
        if (const char *failure = settle())
            return fail(failure);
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
    const bool applySmooth = longestApplyPause <= 100.0;
    std::printf("longest GUI-thread pause during an apply: %.1f ms (goal: at most 100 ms): %s\n",
                longestApplyPause, applySmooth ? "pass" : "FAIL");
    const bool smooth = longestPause <= 100.0;
    std::printf("longest GUI-thread pause while resting after an apply: %.1f ms (goal: at most 100 ms): %s\n",
                longestPause, smooth ? "pass" : "FAIL");

    QCoro::waitFor(core.destroy());
    for (QProcess *process : service.findChildren<QProcess *>())
        process->waitForFinished(5000);
    return flat && smooth && applySmooth ? 0 : 1;
}
