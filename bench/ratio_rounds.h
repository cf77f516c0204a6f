// SPDX-License-Identifier: GPL-3.0-or-later
// A figure held against a yardstick measured in the same run: the two take turns, round after
// round, and which goes first alternates, so that a busy moment of a shared machine falls on both
// alike; each round gives the ratio of its own two measures, and the figure is the median of the
// rounds' ratios, printed with their spread. A goal bounds that median, never a time.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

namespace ravik::bench {

struct Ratios {
    int rounds = 0;
    std::vector<double> values; // one a measured round, in the order of the rounds

    // Every round measured both sides.
    [[nodiscard]] bool measured() const { return rounds > 0 && int(values.size()) == rounds; }
    [[nodiscard]] double median() const {
        if (values.empty())
            return -1;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t middle = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }
    [[nodiscard]] double low() const {
        return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
    }
    [[nodiscard]] double high() const {
        return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
    }
    // Adds a round's two figures; a measure below 0 or a yardstick of 0 or less was not measured
    // and leaves the round out.
    void add(double measure, double yardstick) {
        ++rounds;
        if (measure >= 0 && yardstick > 0)
            values.push_back(measure / yardstick);
    }
};

// `rounds` rounds of `measure` and `yardstick`, each of which returns its figure of one run (a
// time, or -1 when it failed); the measure goes first in the even rounds, the yardstick in
// the odd ones. Each round's ratio is measure / yardstick.
template<class Measure, class Yardstick>
Ratios alternate(int rounds, Measure &&measure, Yardstick &&yardstick) {
    Ratios ratios;
    for (int round = 0; round < rounds; ++round) {
        double ours = 0;
        double theirs = 0;
        if (round % 2 == 0) {
            ours = measure();
            theirs = yardstick();
        } else {
            theirs = yardstick();
            ours = measure();
        }
        ratios.add(ours, theirs);
    }
    return ratios;
}

enum class Bound { atMost, atLeast };

// Prints the goal's line, "<what>: <median> (<low>-<high> over <n> rounds), goal <bound>: pass",
// or FAIL when the median misses the bound or a round was not measured; returns whether it passed.
inline bool goal(const char *what, const Ratios &ratios, Bound bound, double limit) {
    const double median = ratios.median();
    const bool met = ratios.measured() && (bound == Bound::atMost ? median <= limit : median >= limit);
    std::printf("goal: %s: %.2f (%.2f-%.2f over %d of %d rounds), %s %.2f: %s\n", what, median, ratios.low(),
                ratios.high(), int(ratios.values.size()), ratios.rounds,
                bound == Bound::atMost ? "at most" : "at least", limit, met ? "pass" : "FAIL");
    std::fflush(stdout);
    return met;
}

} // namespace ravik::bench
