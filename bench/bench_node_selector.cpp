// SPDX-License-Identifier: GPL-3.0-or-later
// Prints what opening the node selector's list costs with 100 and with 10,000 nodes (the list
// made, filled and drawn once), and what a search that narrows it and one that clears it cost,
// with the ratio of the two sizes. The list draws only the rows on screen, and a search moves
// rows in and out without making the view anew: run by run around the rows on screen, in blocks
// further off, so the ratio stays small.
#include "ui/ui_plugins.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const char *const countries[] = {"HK", "JP Tokyo", "US", "SG", "Germany", "香港", "Korea", "UK London"};

QStringList nodeNames(int count) {
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("%1 %2")
                     .arg(QString::fromUtf8(countries[i % 8]))
                     .arg(i + 1, 5, 10, QLatin1Char('0'));
    return names;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
    double open = 0;
    double narrow = 0;
    double clear = 0;
};

// One round: the list made in the window, filled and drawn; then two searches, each drawn.
Figures round(QQmlEngine &engine, QQuickWindow &window, const QStringList &names) {
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Ravik.UI\nDoraNodeSelectorList { width: 420; height: 700 }\n",
                      QUrl(QStringLiteral("bench.qml")));
    Figures figures;
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<QObject> object(component.create());
    auto *list = qobject_cast<QQuickItem *>(object.get());
    if (!list) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return figures;
    }
    list->setParentItem(window.contentItem());
    list->setProperty("names", names);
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

Figures best(QQmlEngine &engine, QQuickWindow &window, int count) {
    const QStringList names = nodeNames(count);
    Figures result{1e9, 1e9, 1e9};
    for (int r = 0; r < 5; ++r) {
        const Figures f = round(engine, window, names);
        result.open = std::min(result.open, f.open);
        result.narrow = std::min(result.narrow, f.narrow);
        result.clear = std::min(result.clear, f.clear);
    }
    return result;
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

    (void)best(engine, window, 100); // warm-up: types, fonts, flags
    const Figures small = best(engine, window, 100);
    const Figures large = best(engine, window, 10'000);
    std::printf("node selector list (best of 5, ms; made, filled and drawn once, then searched):\n");
    std::printf("  %-22s %10s %10s %8s\n", "", "100", "10000", "ratio");
    const auto line = [](const char *what, double a, double b) {
        std::printf("  %-22s %10.2f %10.2f %8.2f\n", what, a, b, a > 0 ? b / a : 0.0);
    };
    line("open", small.open, large.open);
    line("search narrowing", small.narrow, large.narrow);
    line("search cleared", small.clear, large.clear);
    std::printf("goal: the 10000-node open costs at most 3x the 100-node one\n");
    return 0;
}
