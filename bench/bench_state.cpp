// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the cost of building a colour scheme from a seed (per variant) and of the per-second
// tick's writes (run time, traffic sample, totals) with the usual derived providers listening.
#include "state/providers/state_hub.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace ravik;

namespace {

template<class F>
double bestMs(int rounds, int repeat, F &&work) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeat; ++i)
            work(i);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
            repeat);
    }
    return *std::min_element(times.begin(), times.end());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);

    std::printf("colour scheme from a seed (best of 5, ms per scheme):\n");
    for (int v = 0; v <= int(SchemeVariant::fruitSalad); ++v) {
        const auto variant = SchemeVariant(v);
        const double ms = bestMs(5, 10, [variant](int i) {
            const ColorScheme scheme =
                colorSchemeFromSeed(0xFF9FE870u + quint32(i) * 0x010203u, Brightness::light, variant);
            Q_UNUSED(scheme);
        });
        std::printf("  %-12s %7.3f\n", qPrintable(json::enumName(variant)), ms);
    }

    GlobalState state;
    StateHub hub(state);
    // What the shell and the screens keep alive while the proxy runs.
    hub.trayStateProvider();
    hub.proxyStateProvider();
    hub.autoSetSystemDnsStateProvider();
    hub.configStateProvider();
    hub.needSetupProvider();
    hub.genColorSchemeProvider(Brightness::light);
    hub.genColorSchemeProvider(Brightness::dark);
    QList<Group> groups;
    for (int g = 0; g < 20; ++g) {
        Group group;
        group.name = QStringLiteral("group %1").arg(g);
        for (int m = 0; m < 50; ++m)
            group.all.append(
                Proxy{QStringLiteral("node %1").arg(m), QStringLiteral("Shadowsocks"), std::nullopt});
        groups.append(group);
    }
    hub.groupsProvider().setValue(groups);

    const double tick = bestMs(5, 10000, [&hub](int i) {
        hub.runTimeProvider().setValue(qint64(i + 1) * 1000);
        hub.trafficsProvider().addTraffic(Traffic{double(i), double(i)});
        hub.totalTrafficProvider().setValue(Traffic{double(i) * 10, double(i) * 20});
    });
    std::printf("one tick's writes with the providers listening: %.2f us\n", tick * 1000.0);

    const double groupChoice = bestMs(5, 200, [&hub, &groups](int i) {
        QList<Group> moved = groups;
        moved[i % 20].now = QStringLiteral("node %1").arg(i % 50);
        hub.groupsProvider().setValue(moved);
    });
    std::printf("a reload of 20 groups of 50 members (tray untouched): %.3f ms\n", groupChoice);
    return 0;
}
