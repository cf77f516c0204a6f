// SPDX-License-Identifier: GPL-3.0-or-later
// What opening the node selector's list costs with 100, 10,000 and 100,000 nodes (the list made,
// handed its names as the dashboard hands them, filled and drawn once), and what a search that
// narrows it and one that clears it cost, with the ratios to the 100-node list. The list draws
// only the rows on screen, and a search moves rows in and out without making the view anew: run
// by run around the rows on screen, in blocks further off, so the ratios stay small.
//
// The sizes take turns, round after round, so that a busy moment of the machine falls on all of
// them alike (which goes first turns); each figure is the median of its rounds, each ratio the
// median of the rounds' own ratios, printed with their spread. Goal: a 10,000- or 100,000-node list opens
// in at most 3x the time of a 100-node one. Exits 1 when a goal is missed or the list could not be
// made.
#include "ratio_rounds.h"
#include "ui/ui_plugins.h"

#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int rounds = 9;
constexpr std::array sizes{100, 10'000, 100'000};
constexpr double goalRatio = 3.0;

const char *const countries[] = {"HK", "JP Tokyo", "US", "SG", "Germany", "香港", "Korea", "UK London"};

QStringList nodeNames(int count) {
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("%1 %2")
                     .arg(QString::fromUtf8(countries[i % 8]))
                     .arg(i + 1, 6, 10, QLatin1Char('0'));
    return names;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values.at(values.size() / 2);
}

struct Figures {
    double open = -1;
    double narrow = -1;
    double clear = -1;
};

// The list as the dashboard fills it: the names it was given, the current node (the middle one)
// and its row.
constexpr char listSource[] = R"(import QtQuick
import Ravik.UI
DoraNodeSelectorList {
    width: 420
    height: 700
    function open(given, current) {
        currentName = current;
        names = given;
        initialIndex = model.indexOfName(current);
    }
}
)";

// One round: the list made in the window, filled and drawn; then two searches, each drawn.
Figures round(QQmlEngine &engine, QQuickWindow &window, const QStringList &names) {
    QQmlComponent component(&engine);
    component.setData(listSource, QUrl(QStringLiteral("bench.qml")));
    // The dashboard gets the names from a model call: a script value made from the string list.
    QJSValue given = engine.toScriptValue(names);
    const QString current = names.at(names.size() / 2);
    Figures figures;
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<QObject> object(component.create());
    auto *list = qobject_cast<QQuickItem *>(object.get());
    if (!list) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return figures;
    }
    list->setParentItem(window.contentItem());
    const QJSValue self = engine.newQObject(list);
    const QJSValue result =
        self.property(QStringLiteral("open")).callWithInstance(self, {given, QJSValue(current)});
    if (result.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(result.toString()));
        return figures;
    }
    (void)window.grabWindow();
    figures.open = msSince(start);

    start = std::chrono::steady_clock::now();
    list->setProperty("query", QStringLiteral("tokyo 0"));
    (void)window.grabWindow();
    figures.narrow = msSince(start);

    start = std::chrono::steady_clock::now();
    list->setProperty("query", QString());
    (void)window.grabWindow();
    figures.clear = msSince(start);
    return figures;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(420, 700);
    window.show();

    std::vector<QStringList> names;
    for (const int size : sizes)
        names.push_back(nodeNames(size));
    for (int warm = 0; warm < 2; ++warm) // types, fonts, flags
        (void)round(engine, window, names.front());

    std::array<std::vector<double>, sizes.size()> open, narrow, clear;
    for (int r = 0; r < rounds; ++r) {
        // Which size goes first turns round by round.
        for (std::size_t turn = 0; turn < sizes.size(); ++turn) {
            const std::size_t s = (turn + std::size_t(r)) % sizes.size();
            const Figures f = round(engine, window, names.at(s));
            if (f.open < 0) {
                std::fprintf(stderr, "bench_node_selector: the list could not be made\n");
                return 1;
            }
            open.at(s).push_back(f.open);
            narrow.at(s).push_back(f.narrow);
            clear.at(s).push_back(f.clear);
        }
    }

    std::printf("node selector list (median of %d interleaved rounds, ms; made, filled and drawn once, "
                "then searched; ratio to 100 nodes):\n",
                rounds);
    std::printf("  %-18s %9s %9s %6s %9s %6s\n", "", "100", "10000", "ratio", "100000", "ratio");
    const auto line = [](const char *what, const std::array<std::vector<double>, sizes.size()> &figures) {
        const double base = median(figures.at(0));
        std::printf("  %-18s %9.2f", what, base);
        for (std::size_t s = 1; s < sizes.size(); ++s) {
            const double m = median(figures.at(s));
            std::printf(" %9.2f %6.2f", m, base > 0 ? m / base : 0.0);
        }
        std::printf("\n");
    };
    line("open", open);
    line("search narrowing", narrow);
    line("search cleared", clear);

    bool passed = true;
    for (std::size_t s = 1; s < sizes.size(); ++s) {
        // Each round's own ratio, from the two opens of that round.
        ravik::bench::Ratios ratios;
        for (int r = 0; r < rounds; ++r)
            ratios.add(open.at(s).at(std::size_t(r)), open.at(0).at(std::size_t(r)));
        const QByteArray what = "open with " + QByteArray::number(sizes.at(s)) + " nodes / with 100";
        passed =
            ravik::bench::goal(what.constData(), ratios, ravik::bench::Bound::atMost, goalRatio) && passed;
    }
    return passed ? 0 : 1;
}
