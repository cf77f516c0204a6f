// SPDX-License-Identifier: GPL-3.0-or-later
// The state's costs, each held against a yardstick measured in the same run, the two taking turns
// round after round (which goes first alternating), each round's ratio taken and the median of
// the rounds held to the goal:
// - a colour scheme from a seed, per variant, against solving its 36 roles' colours straight in
//   the colour space (one HCT solve a role, at the seed's hue): what the scheme adds is its
//   palettes and the contrast each role is held to;
// - one tick's writes (run time, traffic sample, totals) with the providers the shell and the
//   screens keep alive listening, against the same writes to the bare notifiers of a second hub
//   that nothing listens to: what the listeners cost;
// - a reload of 20 groups of 50 members (a node chosen), the same way, the bare write's yardstick
//   with the members compared, as the listeners must compare them to find the tray unchanged.
// Exits with 1 when a goal is missed or a round was not measured.
#include "foundation/color/hct.h"
#include "ratio_rounds.h"
#include "state/providers/state_hub.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>

using namespace ravik;

namespace {

// Many short rounds: a busy moment of the shared machine spoils one round, not the median.
constexpr int rounds = 31;
constexpr int schemeRoles = 36;

// The milliseconds `repeat` calls of work(i) take, i counting on from `first`.
template<class F>
double timeMs(int repeat, int first, F &&work) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = first; i < first + repeat; ++i)
        work(i);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A hub with the providers the shell and the screens keep alive while the proxy runs, or none.
void keepListening(StateHub &hub) {
    hub.trayStateProvider();
    hub.proxyStateProvider();
    hub.autoSetSystemDnsStateProvider();
    hub.configStateProvider();
    hub.needSetupProvider();
    hub.genColorSchemeProvider(Brightness::light);
    hub.genColorSchemeProvider(Brightness::dark);
}

void tick(StateHub &hub, int i) {
    hub.runTimeProvider().setValue(qint64(i + 1) * 1000);
    hub.trafficsProvider().addTraffic(Traffic{double(i), double(i)});
    hub.totalTrafficProvider().setValue(Traffic{double(i) * 10, double(i) * 20});
}

QList<Group> withChoice(const QList<Group> &groups, int i) {
    QList<Group> moved = groups;
    moved[i % 20].now = QStringLiteral("node %1").arg(i % 50);
    return moved;
}

// Whether two lists of groups hold the same members, each member compared (a list shared by both
// is compared too, as a list built anew would be).
bool sameMembers(const QList<Group> &a, const QList<Group> &b) {
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const Group &x, const Group &y) {
        return x.name == y.name && std::equal(x.all.cbegin(), x.all.cend(), y.all.cbegin(), y.all.cend());
    });
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    bool met = true;

    // Goals per variant: a scheme costs less than solving its roles straight (its palettes keep
    // the tones they solved), each variant by its own amount, from a tenth (monochrome, one grey
    // palette) to about 0.8; the content-following variants (content, fidelity) also take their
    // tertiary colour by temperature from the whole colour wheel, a few hundred conversions more,
    // about thirteen times as much. Each bound is about 1.5 times the variant's median measured
    // beside other builds, below twice its lowest: a scheme twice as slow misses it. Rounds of 200
    // schemes, long enough that the machine's scheduling does not make a round's figure.
    // Indexed by SchemeVariant.
    constexpr double schemeLimits[] = {
        1.0,  // tonalSpot: 0.62-0.67
        20.0, // fidelity: 11.7-13.0
        0.16, // monochrome: 0.09-0.11
        0.9,  // neutral: 0.56-0.61
        1.2,  // vibrant: 0.77-0.80
        1.1,  // expressive: 0.67-0.73
        20.0, // content: 12.9-14.0
        0.6,  // rainbow: 0.37-0.40
        1.2,  // fruitSalad: 0.74-0.79
    };
    static_assert(std::size(schemeLimits) == std::size_t(SchemeVariant::fruitSalad) + 1);
    std::printf("colour scheme from a seed against its %d roles solved straight (%d rounds of 200):\n",
                schemeRoles, rounds);
    for (int v = 0; v <= int(SchemeVariant::fruitSalad); ++v) {
        const auto variant = SchemeVariant(v);
        const auto seedOf = [](int i) { return 0xFF9FE870u + quint32(i) * 0x010203u; };
        constexpr int repeat = 200;
        // Warm-up, unmeasured: the first scheme sets up the viewing conditions.
        (void)colorSchemeFromSeed(seedOf(0), Brightness::light, variant);
        int next = 0;
        const bench::Ratios ratios = bench::alternate(
            rounds,
            [&] {
                return timeMs(repeat, next, [&](int i) {
                    const ColorScheme scheme = colorSchemeFromSeed(seedOf(i), Brightness::light, variant);
                    Q_UNUSED(scheme);
                });
            },
            [&] {
                const double ms = timeMs(repeat, next, [&](int i) {
                    const double hue = color::Hct::fromArgb(seedOf(i)).hue();
                    quint32 sum = 0;
                    for (int role = 0; role < schemeRoles; ++role)
                        sum += color::Hct::from(hue, 48, 100.0 * role / (schemeRoles - 1)).toArgb();
                    Q_UNUSED(sum);
                });
                next += repeat;
                return ms;
            });
        const QByteArray what =
            "colour scheme, " + json::enumName(variant).toUtf8() + ": a scheme / its roles solved straight";
        met = bench::goal(what.constData(), ratios, bench::Bound::atMost, schemeLimits[v]) && met;
    }

    QList<Group> groups;
    for (int g = 0; g < 20; ++g) {
        Group group;
        group.name = QStringLiteral("group %1").arg(g);
        for (int m = 0; m < 50; ++m)
            group.all.append(
                Proxy{QStringLiteral("node %1").arg(m), QStringLiteral("Shadowsocks"), std::nullopt});
        groups.append(group);
    }
    GlobalState listenedState;
    StateHub listened(listenedState);
    keepListening(listened);
    listened.groupsProvider().setValue(groups);
    GlobalState bareState;
    StateHub bare(bareState);
    bare.groupsProvider().setValue(groups);

    // Each side counts on from where it left off, so that every write is a change.
    int listenedTicks = 0;
    int bareTicks = 0;
    constexpr int tickRepeat = 2000;
    (void)timeMs(tickRepeat, 0, [&](int i) { tick(listened, i); }); // warm-up
    (void)timeMs(tickRepeat, 0, [&](int i) { tick(bare, i); });
    const bench::Ratios tickRatios = bench::alternate(
        rounds,
        [&] {
            const double ms = timeMs(tickRepeat, listenedTicks, [&](int i) { tick(listened, i); });
            listenedTicks += tickRepeat;
            return ms;
        },
        [&] {
            const double ms = timeMs(tickRepeat, bareTicks, [&](int i) { tick(bare, i); });
            bareTicks += tickRepeat;
            return ms;
        });
    std::printf("one tick's writes, the providers listening against none (%d rounds of %d):\n", rounds,
                tickRepeat);
    met = bench::goal("one tick's writes: listened / bare", tickRatios, bench::Bound::atMost, 2.0) && met;

    // A node chosen changes no group's members: the listeners find the tray's groups unchanged,
    // which takes comparing every member. The yardstick is that comparison made plainly, beside
    // the same write to the bare notifier. The listeners take about four times that: the tray's
    // view copies each group without its choice before it compares them.
    constexpr int reloadRepeat = 50;
    int listenedReloads = 0;
    int bareReloads = 0;
    int same = 0;
    const bench::Ratios reloadRatios = bench::alternate(
        rounds,
        [&] {
            const double ms = timeMs(reloadRepeat, listenedReloads, [&](int i) {
                listened.groupsProvider().setValue(withChoice(groups, i));
            });
            listenedReloads += reloadRepeat;
            return ms;
        },
        [&] {
            const double ms = timeMs(reloadRepeat, bareReloads, [&](int i) {
                QList<Group> moved = withChoice(groups, i);
                same += sameMembers(moved, bare.groupsProvider().value());
                bare.groupsProvider().setValue(std::move(moved));
            });
            bareReloads += reloadRepeat;
            return ms;
        });
    std::printf("a reload of 20 groups of 50 members, a node chosen, the providers listening against the "
                "bare write with its members compared (%d rounds of %d):\n",
                rounds, reloadRepeat);
    met = bench::goal("a reload of the groups: listened / bare and compared", reloadRatios,
                      bench::Bound::atMost, 6.0) &&
          met && same == rounds * reloadRepeat;
    return met ? 0 : 1;
}
